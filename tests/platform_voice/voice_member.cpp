/*
 * Joins a voice session over a loopback network and lets a test block until the session's messages
 * arrive. Client messages come in through onClient, which records them under a mutex and wakes
 * waitFor; the getters read the same record under that mutex. A hosting member starts its session
 * before its client is initialised, and both use the one carrier.
 */
#include "voice_member.h"

#include "platform/voice/opus_codec.h"

#include <algorithm>

namespace voice_test {

DVSESSIONDESC sessionDesc()
{
    return {sizeof(DVSESSIONDESC), 0, DVSESSIONTYPE_PEER, DPVCTGUID_TRUESPEECH, 0, 0};
}

DVCLIENTCONFIG clientConfig(bool sending)
{
    const std::uint32_t flags = sending ? 0x08000028 : 0x08000008;
    return {sizeof(DVCLIENTCONFIG), flags, 1, 0, DVTHRESHOLD_UNUSED, 0, 0, 0};
}

DVSOUNDDEVICECONFIG soundConfig()
{
    DVSOUNDDEVICECONFIG c{};
    c.dwSize = kSoundDeviceConfigSize;
    c.dwFlags = DVSOUNDCONFIG_NOFOCUS | DVSOUNDCONFIG_HALFDUPLEX | DVSOUNDCONFIG_AUTOSELECT;
    c.guidPlaybackDevice = DSDEVID_DefaultVoicePlayback;
    c.guidCaptureDevice = DSDEVID_DefaultVoiceCapture;
    return c;
}

VoiceMember::VoiceMember(LoopbackNetwork& network, bool hosts) : carrier(network.join())
{
    if (hosts) {
        server = std::make_unique<VoiceServer>();
        server->Initialize(carrier.get(), [](std::uint32_t, void*) { return DV_OK; });
        const DVSESSIONDESC desc = sessionDesc();
        server->StartSession(&desc, 0);
    }
    client.Initialize(carrier.get(), [this](std::uint32_t id, void* m) { return onClient(id, m); });
}

VoiceMember::~VoiceMember()
{
    // The client goes first, while the hosted session still runs. The mutex and message list that
    // onClient uses are declared after client and so destroyed before it, which is why
    // disconnecting cannot be left to the member destructors.
    client.Disconnect(DVFLAGS_SYNC);
    if (server)
        server->StopSession(0);
}

HRESULT VoiceMember::onClient(std::uint32_t id, void* message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(id);
    // The cast relies on the id, so it must stay behind this test.
    if (id == DVMSGID_CONNECTRESULT) {
        connectResult_ = static_cast<DVMSG_CONNECTRESULT*>(message)->hrResult;
        connectedAt_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
    return DV_OK;
}

HRESULT VoiceMember::connect(const std::string& capture, const std::string& playback, bool sending)
{
    useFileDevices(capture, playback);
    const DVSOUNDDEVICECONFIG sound = soundConfig();
    const DVCLIENTCONFIG config = clientConfig(sending);
    // Messages are never cleared, so earlier results are counted first: with one already recorded,
    // the wait below is for the second.
    const std::size_t before = received(DVMSGID_CONNECTRESULT);
    const HRESULT hr = client.Connect(&sound, &config, 0);
    if (FAILED(hr))
        return hr;
    if (!waitFor(DVMSGID_CONNECTRESULT, before + 1))
        return DVERR_GENERIC;
    return connectResult();
}

void VoiceMember::sendToAll()
{
    const DVID all = DVID_ALLPLAYERS;
    client.SetTransmitTargets(&all, 1, 0);
}

void VoiceMember::sendToNone()
{
    client.SetTransmitTargets(nullptr, 0, 0);
}

bool VoiceMember::waitUntil(const std::function<bool()>& done)
{
    // No lock is held while polling, so the condition may call received() or connectResult().
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool VoiceMember::waitFor(std::uint32_t id, std::size_t count)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with the mutex held and therefore counts directly; calling received()
    // here would lock the same mutex twice.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
        return static_cast<std::size_t>(std::count(messages_.begin(), messages_.end(), id)) >= count;
    });
}

std::size_t VoiceMember::received(std::uint32_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count(messages_.begin(), messages_.end(), id));
}

HRESULT VoiceMember::connectResult()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connectResult_;
}

std::chrono::steady_clock::time_point VoiceMember::connectedAt()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connectedAt_;
}

} // namespace voice_test
