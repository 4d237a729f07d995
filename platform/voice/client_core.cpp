/*
 * Runs the client side of a voice session: it joins at the voice host, tracks the members, and
 * moves sound between the devices and the network. Session events arrive on the link's worker,
 * which drives state_ from Idle through Connecting to Connected and reports to the program's
 * handler. While connected, a capture thread encodes speech and sends it to the chosen members,
 * and a playback thread mixes what the worker has put into each talker's jitter buffer. mutex_
 * guards session data, talkersMutex_ the buffers, statsMutex_ the counters and audioMutex_ the
 * starting and stopping of the threads. initialize must come before connect, and when the host
 * goes, migrate may start a voice server here.
 */
#include "platform/voice/client_core.h"

#include "platform/voice/server_core.h"
#include "platform/voice/voice_activity.h"
#include "platform/voice/voice_server.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace platform::voice {

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr std::uint32_t kVoiceActivated =
    DVCLIENTCONFIG_AUTOVOICEACTIVATED | DVCLIENTCONFIG_MANUALVOICEACTIVATED;
constexpr std::uint32_t kKnownClientFlags = kVoiceActivated | DVCLIENTCONFIG_AUTORECORDVOLUME |
                                            DVCLIENTCONFIG_ECHOSUPPRESSION | 0x00000001 | 0x00000002 |
                                            0x00000010 | 0x00000040 | 0x00000080;

bool contains(const std::vector<DVID>& ids, DVID id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Playback volume in hundredths of a decibel, 0 for full level.
double gainOf(std::int32_t volume)
{
    // Dividing by 2000 turns hundredths of a decibel into a power of ten for amplitude: -2000
    // gives 0.1 and 0 gives 1. Values above 0 are held at full level, those below -10000 at
    // 0.00001.
    return std::pow(10.0, std::clamp(volume, -10000, 0) / 2000.0);
}

bool defaultOrNone(const GUID& device, const GUID& fallback)
{
    // An all-zero GUID means that no device was named. Either form leads to the same devices,
    // since the open functions take no device argument.
    return device == GUID{} || device == fallback;
}

} // namespace

ClientCore::ClientCore() = default;

ClientCore::~ClientCore()
{
    if (link_) {
        disconnect(0);
        // Once this returns the worker makes no further call into this object. A migration that
        // was under way during disconnect may still have stored a server, so hostedServer_ is
        // looked at again afterwards.
        link_->setEndpoint(ChannelLink::Role::Client, nullptr);
    }
    std::unique_ptr<VoiceServer> hosted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moved out so that the server is destroyed after mutex_ is released.
        hosted = std::move(hostedServer_);
    }
}

HRESULT ClientCore::initialize(platform::peer::ChannelCarrier* transport, VoiceMessageHandler handler,
                               void* context)
{
    if (transport == nullptr)
        return DVERR_INVALIDPARAM;
    if (link_)
        return DVERR_ALREADYINITIALIZED;
    auto link = ChannelLink::attach(*transport);
    // Fails when another client already has this carrier's client role. From here on the worker
    // may call in, but with state_ still Idle those calls return before they use handler_.
    if (!link->setEndpoint(ChannelLink::Role::Client, this))
        return DVERR_ALREADYINITIALIZED;
    handler_ = std::move(handler);
    context_ = context;
    link_ = std::move(link);
    return DV_OK;
}

void ClientCore::deliver(std::uint32_t id, void* message)
{
    // Callers hold none of this class's mutexes here, so the handler may call back into this
    // object. It is reached from the worker and from the capture thread. A closed gate_ drops the
    // message.
    if (gate_ && handler_)
        handler_(id, message);
}

void ClientCore::count(std::uint64_t VoiceStatistics::*field, std::uint64_t by)
{
    // A separate mutex lets this be called with mutex_ held, as onMalformed does. No other lock is
    // taken while statsMutex_ is held, which keeps that order free of deadlock.
    std::lock_guard<std::mutex> lock(statsMutex_);
    stats_.*field += by;
}

VoiceStatistics ClientCore::statistics() const
{
    std::lock_guard<std::mutex> lock(statsMutex_);
    return stats_;
}

HRESULT ClientCore::connect(const DVSOUNDDEVICECONFIG* sound, const DVCLIENTCONFIG* config,
                            std::uint32_t flags)
{
    if (!link_)
        return DVERR_NOTINITIALIZED;
    if (sound == nullptr || config == nullptr)
        return DVERR_INVALIDPOINTER;
    if (sound->dwSize != kSoundDeviceConfigSize || config->dwSize != sizeof(DVCLIENTCONFIG) ||
        sound->lpdsPlaybackDevice != nullptr || sound->lpdsCaptureDevice != nullptr ||
        sound->lpdsMainBuffer != nullptr)
        return DVERR_INVALIDPARAM;
    if ((flags & ~DVFLAGS_SYNC) != 0 || (config->dwFlags & ~kKnownClientFlags) != 0)
        return DVERR_INVALIDFLAGS;
    // The result of a connect is settled on the worker, so a synchronous wait on that same thread
    // would never end.
    if ((flags & DVFLAGS_SYNC) && link_->onWorker())
        return DVERR_INVALIDFLAGS;
    if (!defaultOrNone(sound->guidPlaybackDevice, DSDEVID_DefaultVoicePlayback) ||
        !defaultOrNone(sound->guidCaptureDevice, DSDEVID_DefaultVoiceCapture))
        return DVERR_INVALIDDEVICE;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Idle)
            return DVERR_CONNECTED;
        // Claimed before the devices are opened, so a second connect is refused while the slow
        // opening runs without the mutex.
        state_ = State::Connecting;
    }
    auto capture = openCaptureDevice();
    auto playback = openPlaybackDevice();
    const DVID host = link_->carrier().hostPlayer();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        config_ = *config;
        sound_ = *sound;
        // With no targets nothing is sent after connecting until setTransmitTargets names some.
        targets_.clear();
        members_.clear();
        voiceHost_ = host;
        deadline_ = std::chrono::steady_clock::now() + kConnectTimeout;
        capture_ = std::move(capture);
        playback_ = std::move(playback);
        gate_ = true;
    }
    {
        std::lock_guard<std::mutex> lock(statsMutex_);
        stats_ = {};
    }
    // From here on a failure is no longer returned directly: it goes to the handler as a connect
    // result, like a refusal by the host.
    HRESULT early = DV_OK;
    if (!capture_ || !playback_)
        early = DVERR_SOUNDINITFAILURE;
    else if (host == 0)
        early = DVERR_TRANSPORTNOSESSION;
    else if (!link_->send(host, wire::join(), true))
        early = DVERR_SENDERROR;
    // Posted, so that the worker finishes this case as it does the others, and the handler is not
    // called from inside connect.
    if (early != DV_OK)
        link_->post(ChannelLink::Role::Client, this, [this, early] { finishConnect(early); });
    if (flags & DVFLAGS_SYNC) {
        std::unique_lock<std::mutex> lock(mutex_);
        settled_.wait(lock, [this] { return state_ != State::Connecting; });
        // Every failure looks the same to a synchronous caller: if the sound devices are missing,
        // DVERR_SOUNDINITFAILURE is found in the connect result message, while this returns
        // DVERR_NOVOICESESSION.
        return state_ == State::Connected ? DV_OK : DVERR_NOVOICESESSION;
    }
    return DV_OK;
}

void ClientCore::finishConnect(HRESULT result)
{
    // Declared outside the locked block so that after a failed connect the devices are closed once
    // mutex_ is free.
    std::unique_ptr<CaptureDevice> capture;
    std::unique_ptr<PlaybackDevice> playback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first outcome wins: if disconnect has already set Idle, a late acceptance or timeout
        // starts nothing and reports nothing.
        if (state_ != State::Connecting)
            return;
        if (FAILED(result)) {
            state_ = State::Idle;
            capture = std::move(capture_);
            playback = std::move(playback_);
        } else {
            state_ = State::Connected;
            // The own player is entered directly, so a later member list that contains it does not
            // announce it as new.
            members_.push_back(link_->localPlayer());
        }
    }
    settled_.notify_all();
    if (SUCCEEDED(result))
        startAudio();
    DVMSG_CONNECTRESULT message{sizeof(DVMSG_CONNECTRESULT), result};
    deliver(DVMSGID_CONNECTRESULT, &message);
}

void ClientCore::loseSession(HRESULT result)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Connected)
            return;
        state_ = State::Idle;
    }
    // Must run without mutex_, since both audio loops take it and are joined here. The devices
    // stay open until the next connect replaces them or disconnect frees them.
    stopAudio();
    DVMSG_SESSIONLOST message{sizeof(DVMSG_SESSIONLOST), result};
    deliver(DVMSGID_SESSIONLOST, &message);
}

HRESULT ClientCore::disconnect(std::uint32_t flags)
{
    if (!link_)
        return DVERR_NOTINITIALIZED;
    // DVFLAGS_SYNC is accepted but changes nothing, as the audio threads are joined before the
    // return in either case.
    if ((flags & ~DVFLAGS_SYNC) != 0)
        return DVERR_INVALIDFLAGS;
    DVID host = 0;
    bool wasConnected = false;
    std::unique_ptr<VoiceServer> hosted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After a lost session the state is Idle but devices or a hosted server may remain, so the
        // call goes on and releases them.
        if (state_ == State::Idle && !capture_ && !playback_ && !hostedServer_)
            return DVERR_NOTCONNECTED;
        wasConnected = state_ == State::Connected;
        state_ = State::Idle;
        host = voiceHost_;
        hosted = std::move(hostedServer_);
        // Closed before the threads stop, so that messages they or the worker raise from now on
        // are not delivered.
        gate_ = false;
    }
    // Wakes a synchronous connect still waiting in another thread; it finds Idle and returns
    // DVERR_NOVOICESESSION.
    settled_.notify_all();
    // The audio loops use capture_ and playback_ without a lock, so both threads must have ended
    // before the devices are reset below.
    stopAudio();
    if (wasConnected && host != 0)
        link_->send(host, wire::leave(), true);
    // A voice host that moved here hands the session on as it goes.
    hosted.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    capture_.reset();
    playback_.reset();
    members_.clear();
    return DV_OK;
}

HRESULT ClientCore::clientConfig(DVCLIENTCONFIG* config) const
{
    if (config == nullptr)
        return DVERR_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Connected)
        return DVERR_NOTCONNECTED;
    *config = config_;
    return DV_OK;
}

HRESULT ClientCore::setClientConfig(const DVCLIENTCONFIG* config)
{
    if (config == nullptr)
        return DVERR_INVALIDPOINTER;
    if (config->dwSize != sizeof(DVCLIENTCONFIG))
        return DVERR_INVALIDPARAM;
    if ((config->dwFlags & ~kKnownClientFlags) != 0)
        return DVERR_INVALIDFLAGS;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Connected)
        return DVERR_NOTCONNECTED;
    // Both audio loops read config_ afresh for each frame, so new flags and volume take effect
    // without a restart.
    config_ = *config;
    return DV_OK;
}

HRESULT ClientCore::setTransmitTargets(const DVID* targets, std::uint32_t count, std::uint32_t flags)
{
    if (flags != 0)
        return DVERR_INVALIDFLAGS;
    if (count > wire::kMaxMembers || (count > 0 && targets == nullptr))
        return DVERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Connected)
        return DVERR_NOTCONNECTED;
    // Replaces the whole list; a count of 0 clears it and allows a null pointer. Targets need not
    // be members: the capture loop picks from members_, so an unknown ID has no effect until that
    // player joins.
    targets_.assign(targets, targets + count);
    return DV_OK;
}

HRESULT ClientCore::transmitTargets(DVID* targets, std::uint32_t* count) const
{
    if (count == nullptr)
        return DVERR_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Connected)
        return DVERR_NOTCONNECTED;
    const std::uint32_t room = *count;
    *count = static_cast<std::uint32_t>(targets_.size());
    // The count is written first so that a caller can ask for the size: with three targets and
    // room for two, *count becomes 3, nothing is copied and DVERR_INVALIDPARAM is returned. A null
    // buffer gives the same error even when the list is empty.
    if (targets == nullptr || room < targets_.size())
        return DVERR_INVALIDPARAM;
    std::copy(targets_.begin(), targets_.end(), targets);
    return DV_OK;
}

void ClientCore::onMessage(DVID from, const wire::Message& message)
{
    State state;
    DVID host;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state = state_;
        host = voiceHost_;
    }
    if (state == State::Idle)
        return;
    if (message.kind == wire::Kind::Voice) {
        if (state == State::Connected)
            takeVoice(from, message);
        return;
    }
    // Voice comes straight from its speaker, but the messages below are obeyed only from the
    // current host. After a migration those of the former host are ignored.
    if (from != host)
        return;
    switch (message.kind) {
    case wire::Kind::Accept:
        if (state == State::Connecting) {
            HRESULT result = message.result;
            // An acceptance with another compression is turned into a failure, since the audio
            // loops work with a single codec.
            if (SUCCEEDED(result) && message.compression != DPVCTGUID_TRUESPEECH)
                result = DVERR_COMPRESSIONNOTSUPPORTED;
            if (SUCCEEDED(result)) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Kept so that migrate can start a server with the same session description if the
                // host role comes here.
                desc_ = {sizeof(DVSESSIONDESC), 0, message.sessionType, message.compression, 0, 0};
            }
            finishConnect(result);
        } else if (FAILED(message.result)) {
            // While connected, this answers the join that migrate sends to a new host. A success
            // needs no action; a refusal ends the session.
            loseSession(message.result);
        }
        return;
    case wire::Kind::Members: setMembers(message.members); return;
    case wire::Kind::Handover: migrate(message.newHost); return;
    default: return;
    }
}

void ClientCore::setMembers(const std::vector<DVID>& members)
{
    std::vector<DVID> added, removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Connected)
            return;
        // Changes are worked out under the lock and reported after it. With members {1, 2, 3} and
        // a new list {2, 3, 4}, player 4 is added and player 1 removed.
        for (DVID p : members)
            if (!contains(members_, p))
                added.push_back(p);
        for (DVID p : members_)
            if (!contains(members, p))
                removed.push_back(p);
        members_ = members;
        // The own player stays a member even if the host's list does not have it yet, since
        // migrate may have to choose among these members.
        if (!contains(members_, link_->localPlayer()))
            members_.push_back(link_->localPlayer());
    }
    {
        std::lock_guard<std::mutex> lock(talkersMutex_);
        // Drops the buffer and decoder as well, so a player who comes back starts with fresh ones.
        for (DVID p : removed)
            talkers_.erase(p);
    }
    for (DVID p : added) {
        DVMSG_CREATEVOICEPLAYER m{sizeof(DVMSG_CREATEVOICEPLAYER), p, 0, nullptr};
        deliver(DVMSGID_CREATEVOICEPLAYER, &m);
    }
    for (DVID p : removed) {
        DVMSG_DELETEVOICEPLAYER m{sizeof(DVMSG_DELETEVOICEPLAYER), p, nullptr};
        deliver(DVMSGID_DELETEVOICEPLAYER, &m);
    }
}

void ClientCore::onMemberLeft(DVID player)
{
    State state;
    DVID next = 0;
    bool wasMember = false, hostLeft = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state = state_;
        if (state == State::Idle)
            return;
        auto it = std::find(members_.begin(), members_.end(), player);
        wasMember = it != members_.end();
        if (wasMember)
            members_.erase(it);
        hostLeft = player == voiceHost_;
        // The lowest remaining ID becomes host, so clients with equal member lists agree without a
        // message: if host 5 leaves {5, 7, 9}, each picks 7. The leaver was erased above and
        // cannot be picked.
        if (hostLeft && !members_.empty())
            next = *std::min_element(members_.begin(), members_.end());
    }
    {
        std::lock_guard<std::mutex> lock(talkersMutex_);
        talkers_.erase(player);
    }
    if (wasMember) {
        DVMSG_DELETEVOICEPLAYER m{sizeof(DVMSG_DELETEVOICEPLAYER), player, nullptr};
        deliver(DVMSGID_DELETEVOICEPLAYER, &m);
    }
    if (!hostLeft)
        return;
    // Nobody is left to answer the join, so the connect fails now and not at the timeout.
    if (state == State::Connecting)
        finishConnect(DVERR_NOVOICESESSION);
    else if (next != 0)
        migrate(next);
}

void ClientCore::migrate(DVID newHost)
{
    DVSESSIONDESC desc;
    std::vector<DVID> members;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A handover message and the departure of the old host can both name the same successor;
        // the second one stops here.
        if (state_ != State::Connected || newHost == voiceHost_)
            return;
        voiceHost_ = newHost;
        desc = desc_;
        members = members_;
    }
    VoiceServer* hosted = nullptr;
    if (newHost == link_->localPlayer()) {
        auto server = std::make_unique<VoiceServer>();
        if (FAILED(server->core_->initialize(&link_->carrier(), {}, nullptr, nullptr, 0)) ||
            FAILED(server->core_->start(&desc, 0, members))) {
            loseSession(DVERR_SESSIONLOST);
            return;
        }
        // Lets the program supply the message handler for the server that now runs here; it is
        // taken from the structure after the call.
        DVMSG_LOCALHOSTSETUP setup{sizeof(DVMSG_LOCALHOSTSETUP), context_, {}};
        deliver(DVMSGID_LOCALHOSTSETUP, &setup);
        server->core_->setHandler(std::move(setup.pMessageHandler));
        hosted = server.get();
        // Outlives the locked block, so a replaced server is destroyed without mutex_ held.
        std::unique_ptr<VoiceServer> old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old = std::move(hostedServer_);
            hostedServer_ = std::move(server);
        }
    } else {
        link_->send(newHost, wire::join(), true);
    }
    DVMSG_HOSTMIGRATED message{sizeof(DVMSG_HOSTMIGRATED), newHost, hosted};
    deliver(DVMSGID_HOSTMIGRATED, &message);
}

void ClientCore::takeVoice(DVID from, const wire::Message& message)
{
    // Counted before any check, so frames from non-members and damaged frames are included in
    // framesReceived.
    count(&VoiceStatistics::framesReceived);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!contains(members_, from) || from == link_->localPlayer())
            return;
    }
    if (!isVoiceFrame(message.frame, message.frameSize)) {
        count(&VoiceStatistics::framesBad);
        return;
    }
    JitterBuffer::Insert result;
    {
        std::lock_guard<std::mutex> lock(talkersMutex_);
        auto& talker = talkers_[from];
        // A talker's buffer and decoder are made on the first valid frame, so silent members cost
        // nothing.
        if (!talker)
            talker = std::make_unique<Talker>();
        // The worker inserts here while the playback thread takes frames out; talkersMutex_ keeps
        // the two apart.
        result = talker->buffer.insert(message.sequence, message.frame, message.frameSize);
    }
    if (result == JitterBuffer::Insert::Late)
        count(&VoiceStatistics::framesLate);
    else if (result == JitterBuffer::Insert::Duplicate)
        count(&VoiceStatistics::framesDuplicate);
}

void ClientCore::onMalformed(DVID)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Idle)
        count(&VoiceStatistics::framesBad);
}

void ClientCore::onTick()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Applies just to a connect that is still waiting. Ticks come about every 100 ms, so the
        // timeout may be noticed that much after the deadline.
        if (state_ != State::Connecting || std::chrono::steady_clock::now() < deadline_)
            return;
    }
    finishConnect(DVERR_NOVOICESESSION);
}

void ClientCore::startAudio()
{
    std::lock_guard<std::mutex> audio(audioMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked again under audioMutex_ because disconnect may have set Idle since
        // finishConnect. Either this sees it and starts nothing, or the stopAudio that follows
        // joins the threads started here.
        if (state_ != State::Connected || audioRunning_)
            return;
    }
    audioRunning_ = true;
    recording_ = false;
    hearing_ = false;
    captureThread_ = std::thread([this] { captureLoop(); });
    playbackThread_ = std::thread([this] { playbackLoop(); });
}

void ClientCore::stopAudio()
{
    std::lock_guard<std::mutex> audio(audioMutex_);
    // The loops test this once per frame, so each join may last as long as a device call in
    // progress. Without running threads the joins are skipped, which makes repeated calls
    // harmless.
    audioRunning_ = false;
    if (captureThread_.joinable())
        captureThread_.join();
    if (playbackThread_.joinable())
        playbackThread_.join();
    std::lock_guard<std::mutex> lock(talkersMutex_);
    // Done after the playback thread has ended, so that no old sound is heard in the next session.
    talkers_.clear();
}

void ClientCore::captureLoop()
{
    OpusFrameEncoder encoder;
    VoiceActivity activity;
    std::vector<std::int16_t> pcm(kFrameSamples);
    std::uint16_t sequence = static_cast<std::uint16_t>(std::random_device{}());
    while (audioRunning_) {
        // A successful read blocks until the samples are due and so paces the loop; after a
        // failure the sleep does that instead of spinning.
        if (!capture_->read(pcm.data(), pcm.size())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
            continue;
        }
        // Updated for every frame read, even when nothing may be sent, so that the detector
        // follows the sound without gaps.
        const bool speech = activity.update(pcm.data(), pcm.size());
        std::vector<DVID> to;
        bool activated = false, suppress = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            activated = (config_.dwFlags & kVoiceActivated) != 0;
            // hearing_ is set by the playback loop when its latest mix held any talker, so the
            // microphone is held back while others are heard.
            suppress = (config_.dwFlags & DVCLIENTCONFIG_ECHOSUPPRESSION) && hearing_;
            const DVID self = link_->localPlayer();
            const bool all = contains(targets_, DVID_ALLPLAYERS);
            // Sends to the overlap of members and targets without the own player: with members {1,
            // 2, 3}, own player 1 and targets {2, 9}, only 2 is chosen.
            for (DVID p : members_)
                if (p != self && (all || contains(targets_, p)))
                    to.push_back(p);
        }
        const bool sending = activated && speech && !suppress && !to.empty();
        // The handler is told only when sending begins or ends, not for each frame.
        if (sending != recording_) {
            recording_ = sending;
            if (sending) {
                DVMSG_RECORDSTART m{sizeof(DVMSG_RECORDSTART), activity.peakLevel(), context_};
                deliver(DVMSGID_RECORDSTART, &m);
            } else {
                DVMSG_RECORDSTOP m{sizeof(DVMSG_RECORDSTOP), activity.peakLevel(), context_};
                deliver(DVMSGID_RECORDSTOP, &m);
            }
        }
        if (!sending)
            continue;
        const std::vector<std::uint8_t> coded = encoder.encode(pcm.data());
        // The number advances only for encoded frames, so a pause in speech leaves no gap. It
        // wraps from 65535 to 0.
        const std::vector<std::uint8_t> packet = wire::voice(sequence++, coded.data(), coded.size());
        if (packet.empty())
            continue;
        for (DVID p : to)
            if (link_->send(p, packet, false)) {
                // Counted per recipient: one frame sent to three players adds 3 to framesSent and
                // three times the packet size to bytesSent.
                count(&VoiceStatistics::framesSent);
                count(&VoiceStatistics::bytesSent, packet.size());
            }
    }
}

void ClientCore::playbackLoop()
{
    // Sums are kept in 32 bits because several 16-bit talkers together can exceed the 16-bit
    // range.
    std::vector<std::int32_t> mix(kFrameSamples);
    std::vector<std::int16_t> pcm(kFrameSamples), out(kFrameSamples);
    std::vector<std::uint8_t> frame;
    while (audioRunning_) {
        std::fill(mix.begin(), mix.end(), 0);
        bool heard = false;
        std::uint64_t played = 0, bad = 0;
        {
            std::lock_guard<std::mutex> lock(talkersMutex_);
            for (auto& [id, talker] : talkers_) {
                const JitterBuffer::Turn turn = talker->buffer.next(frame);
                if (turn == JitterBuffer::Turn::Idle)
                    continue;
                // When the buffer's turn is neither Idle nor a frame, the decoder is called
                // without data to fill the gap. That sound is mixed in but counted neither as
                // played nor as bad.
                const bool ok = turn == JitterBuffer::Turn::Frame
                                    ? talker->decoder.decode(frame.data(), frame.size(), pcm.data())
                                    : talker->decoder.decode(nullptr, 0, pcm.data());
                if (!ok) {
                    bad += turn == JitterBuffer::Turn::Frame;
                    continue;
                }
                played += turn == JitterBuffer::Turn::Frame;
                heard = true;
                for (int i = 0; i < kFrameSamples; ++i)
                    mix[i] += pcm[i];
            }
        }
        if (played > 0)
            count(&VoiceStatistics::framesPlayed, played);
        if (bad > 0)
            count(&VoiceStatistics::framesBad, bad);
        // Read by the capture loop for echo suppression, so it follows each frame's mix.
        hearing_ = heard;
        double gain;
        bool mute;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gain = gainOf(config_.lPlaybackVolume);
            // Half duplex: nothing is heard while this computer sends.
            mute = (sound_.dwFlags & DVSOUNDCONFIG_HALFDUPLEX) && recording_;
        }
        // The gain is applied before the clamp: two talkers at 30000 add up to 60000, which
        // becomes 6000 at volume -2000 but is cut to 32767 at full level.
        for (int i = 0; i < kFrameSamples; ++i)
            out[i] =
                mute ? 0 : static_cast<std::int16_t>(std::clamp(std::lround(mix[i] * gain), -32768L, 32767L));
        // Silence is written too, because the blocking write is what keeps this loop at one frame
        // per frame time.
        if (!playback_->write(out.data(), out.size()))
            std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
    }
}

} // namespace platform::voice
