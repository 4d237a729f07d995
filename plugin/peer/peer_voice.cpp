/*
 * Runs this member's side of the voice chat over the peer transport and keeps its sending state in
 * step with the pilot's choice. Start builds a server when hosting, checks the sound hardware,
 * then builds a client and asks it to connect. The answer arrives later as a client message, and
 * it is there, not in Start, that clientConnected_ becomes true. Until then SetSending only
 * records the choice in sending_. Server messages tie each new voice player to the transport's
 * player of the same id.
 */
#include "peer/peer_voice.h"

#include "core/console.h"
#include "core/host.h"
#include "core/windows.h"
#include "peer/cdplay_session.h"
#include "peer/peer_session.h"

namespace {

using namespace platform::voice;
using Lock = std::lock_guard<std::recursive_mutex>;

// The two sets differ only in automatic voice activation, bit 0x20 (0x08000028 against
// 0x08000008). The assertion below stops the build if a changed constant would alter either value.
constexpr std::uint32_t kSendingFlags =
    DVCLIENTCONFIG_ECHOSUPPRESSION | DVCLIENTCONFIG_AUTOVOICEACTIVATED | DVCLIENTCONFIG_AUTORECORDVOLUME;
constexpr std::uint32_t kSilentFlags = DVCLIENTCONFIG_ECHOSUPPRESSION | DVCLIENTCONFIG_AUTORECORDVOLUME;
static_assert(kSendingFlags == 0x08000028 && kSilentFlags == 0x08000008);

struct ConnectFailure {
    HRESULT result;
    const char* line;
};
// Searched by result code when a connection fails; a code that is not listed prints nothing. The
// raw value shares its text with DVERR_COMPRESSIONNOTSUPPORTED, so both report the same cause.
constexpr ConnectFailure kConnectFailures[] = {
    {DVERR_INVALIDPARAM, "MESH : FAILED to connect AUDIO - DVERR_INVALIDPARAM"},
    {DVERR_OUTOFMEMORY, "MESH : FAILED to connect AUDIO - DVERR_OUTOFMEMORY"},
    {DVERR_INVALIDPOINTER, "MESH : FAILED to connect AUDIO - DVERR_INVALIDPOINTER"},
    {DVERR_INVALIDFLAGS, "MESH : FAILED to connect AUDIO - DVERR_INVALIDFLAGS"},
    {DVERR_INVALIDOBJECT, "MESH : FAILED to connect AUDIO - DVERR_INVALIDOBJECT"},
    {DVERR_NOVOICESESSION, "MESH : FAILED to connect AUDIO - DVERR_NOVOICESESSION"},
    {DVERR_NOTINITIALIZED, "MESH : FAILED to connect AUDIO - DVERR_NOTINITIALIZED"},
    {DVERR_COMPRESSIONNOTSUPPORTED, "MESH : FAILED to connect AUDIO - DVERR_COMPRESSIONNOTSUPPORTED"},
    {static_cast<HRESULT>(0x8015017F), "MESH : FAILED to connect AUDIO - DVERR_COMPRESSIONNOTSUPPORTED"},
    {DVERR_SOUNDINITFAILURE, "MESH : FAILED to connect AUDIO - DVERR_SOUNDINITFAILURE"},
    {DVERR_SENDERROR, "MESH : FAILED to connect AUDIO - DVERR_SENDERROR"},
    {DVERR_INVALIDDEVICE, "MESH : FAILED to connect AUDIO - DVERR_INVALIDDEVICE"},
    {DVERR_INCOMPATIBLEVERSION, "MESH : FAILED to connect AUDIO - DVERR_INCOMPATIBLEVERSION"},
    {DVERR_TRANSPORTNOSESSION, "MESH : FAILED to connect AUDIO - DVERR_TRANSPORTNOSESSION"},
    {DVERR_TRANSPORTNOPLAYER, "MESH : FAILED to connect AUDIO - DVERR_TRANSPORTNOPLAYER"},
};

} // namespace

PeerVoice::PeerVoice(platform::peer::ChannelCarrier* transport) : transport_(transport)
{
    sessionDesc_.dwSize = sizeof(DVSESSIONDESC);
    sessionDesc_.dwSessionType = DVSESSIONTYPE_PEER;
    sessionDesc_.guidCT = DPVCTGUID_TRUESPEECH;

    // Start sets the flags again from sending_ before connecting. The threshold is marked unused
    // because it belongs to manual voice activation, which neither flag set asks for.
    clientConfig_.dwSize = sizeof(DVCLIENTCONFIG);
    clientConfig_.dwFlags = kSilentFlags;
    clientConfig_.lRecordVolume = 1;
    clientConfig_.dwThreshold = DVTHRESHOLD_UNUSED;

    soundConfig_.dwSize = kSoundDeviceConfigSize;
    soundConfig_.dwFlags = DVSOUNDCONFIG_NOFOCUS | DVSOUNDCONFIG_HALFDUPLEX | DVSOUNDCONFIG_AUTOSELECT;
    soundConfig_.guidPlaybackDevice = DSDEVID_DefaultVoicePlayback;
    soundConfig_.guidCaptureDevice = DSDEVID_DefaultVoiceCapture;
}

// The client and server are moved into locals declared outside the locked block, so their
// destructors run after the voice lock is released. Destroying them inside it could deadlock with
// a handler waiting for the lock. The client disconnects synchronously before the server's session
// is stopped.
PeerVoice::~PeerVoice()
{
    std::unique_ptr<VoiceClient> client;
    std::unique_ptr<VoiceServer> server;
    {
        Lock lock(voiceLock_);
        if (clientConnected_ && client_)
            client_->Disconnect(DVFLAGS_SYNC);
        clientConnected_ = false;
        if (serverRunning_ && server_)
            server_->StopSession(0);
        serverRunning_ = false;
        client = std::move(client_);
        server = std::move(server_);
    }
}

HRESULT PeerVoice::Start(bool asHost)
{
    Lock lock(voiceLock_);
    client_.reset();
    server_.reset();
    serverRunning_ = false;
    clientConnected_ = false;

    // The server must be running before the client below tries to connect to it. serverRunning_ is
    // set only after StartSession succeeds, so after a failure the destructor does not stop a
    // session that never began.
    if (asHost) {
        server_ = std::make_unique<VoiceServer>();
        HRESULT hr = server_->Initialize(
            transport_, [this](std::uint32_t id, void* message) { return HandleServerMessage(id, message); });
        if (FAILED(hr))
            return hr;
        hr = server_->StartSession(&sessionDesc_, 0);
        if (FAILED(hr))
            return hr;
        serverRunning_ = true;
    }

    // The query-only flag asks for the result of an earlier audio setup without launching the
    // wizard. Two results end the start here, without a client, while a server started above keeps
    // running; other results go on to the connection.
    VoiceTest test;
    const HRESULT setup = test.CheckAudioSetup(&DSDEVID_DefaultVoicePlayback, &DSDEVID_DefaultVoiceCapture,
                                               nullptr, DVFLAGS_QUERYONLY);
    if (setup == DVERR_RUNSETUP) {
        ConsolePrint("MESH Voice : You have to run the Windows audio wizard before using audio !");
        PlayMyAttention();
        return setup;
    }
    // DV_HALFDUPLEX is a success code, so a FAILED test would miss it and it has to be compared by
    // value. A caller that tests only for failure sees this return as success.
    if (setup == DV_HALFDUPLEX) {
        ConsolePrint("MESH Voice : You audio hardware does not support FULL DUPLEX, you can't speak !");
        PlayMyAttention();
        return setup;
    }

    client_ = std::make_unique<VoiceClient>();
    HRESULT hr = client_->Initialize(
        transport_, [this](std::uint32_t id, void* message) { return HandleClientMessage(id, message); });
    if (FAILED(hr)) {
        ConsolePrint("MESH : AUDIO session int FAILED");
        return hr;
    }
    // The pilot's remembered choice decides, whatever the configuration
    // started with.
    clientConfig_.dwFlags = sending_ ? kSendingFlags : kSilentFlags;
    // Success here does not set clientConnected_; that waits for DVMSGID_CONNECTRESULT.
    hr = client_->Connect(&soundConfig_, &clientConfig_, 0);
    if (SUCCEEDED(hr))
        ConsolePrint("MESH : connected to AUDIO session ");
    return hr;
}

// Call with the voice lock held and client_ set. The current configuration is read first so that
// the fields other than the flags go back unchanged. If that read fails, the transmit targets stay
// as they were too. Sending passes one target, everyone; silence passes a null list with a count
// of 0.
void PeerVoice::applySending()
{
    DVCLIENTCONFIG config{};
    config.dwSize = sizeof config;
    if (FAILED(client_->GetClientConfig(&config)))
        return;
    config.dwFlags = sending_ ? kSendingFlags : kSilentFlags;
    client_->SetClientConfig(&config);
    const DVID everyone = DVID_ALLPLAYERS;
    client_->SetTransmitTargets(sending_ ? &everyone : nullptr, sending_ ? 1 : 0, 0);
}

void PeerVoice::SetSending(bool on)
{
    Lock lock(voiceLock_);
    sending_ = on;
    if (clientConnected_ && client_)
        applySending();
}

HRESULT PeerVoice::HandleClientMessage(std::uint32_t id, void* message)
{
    switch (id) {
    case DVMSGID_RECORDSTART: HostSetCheckState(kPeerSessionWindow, 'voTr', 1); break;
    case DVMSGID_RECORDSTOP: HostSetCheckState(kPeerSessionWindow, 'voTr', 0); break;
    case DVMSGID_CONNECTRESULT: {
        const auto* result = static_cast<const DVMSG_CONNECTRESULT*>(message);
        // Peer lock before voice lock, the order SetPeerVoiceActivation also follows when it calls
        // SetSending; reversing it here could deadlock the two threads.
        std::lock_guard<std::recursive_mutex> peer(peerLock());
        Lock lock(voiceLock_);
        // A null message counts as a failed connection, but has no code to look up and so prints
        // no line.
        if (result == nullptr || FAILED(result->hrResult)) {
            clientConnected_ = false;
            for (const ConnectFailure& failure : kConnectFailures)
                if (result != nullptr && failure.result == result->hrResult)
                    ConsolePrint(failure.line);
            break;
        }
        clientConnected_ = true;
        // Connect was given the configuration flags but no targets, so a pilot who already chose
        // to send gets them here.
        if (sending_ && client_) {
            const DVID everyone = DVID_ALLPLAYERS;
            client_->SetTransmitTargets(&everyone, 1, 0);
        }
        break;
    }
    case DVMSGID_HOSTMIGRATED: ConsolePrint("MESH voice : Voice Host migrated"); break;
    case DVMSGID_LOCALHOSTSETUP: {
        // This member has become the voice host, so the new server's messages are routed to the
        // same handler as those of a server made in Start. The lambda holds this pointer, so the
        // object must outlive that server.
        if (auto* setup = static_cast<DVMSG_LOCALHOSTSETUP*>(message))
            setup->pMessageHandler = [this](std::uint32_t serverId, void* serverMessage) {
                return HandleServerMessage(serverId, serverMessage);
            };
        {
            Lock lock(voiceLock_);
        }
        ConsolePrint("MESH voice : You are the new voice host");
        break;
    }
    default: break;
    }
    return DV_OK;
}

HRESULT PeerVoice::HandleServerMessage(std::uint32_t id, void* message)
{
    switch (id) {
    case DVMSGID_CREATEVOICEPLAYER: {
        ConsolePrint("VOICE : new client");
        auto* created = static_cast<DVMSG_CREATEVOICEPLAYER*>(message);
        // The lock keeps the session and its transport in place during the lookup. The transport's
        // context for the player is written into the message, giving the voice player the same
        // context as the session's player.
        std::lock_guard<std::recursive_mutex> peer(peerLock());
        if (created == nullptr || g_pDPlaySession == nullptr || g_pDPlaySession->transport() == nullptr)
            return DV_OK;
        return g_pDPlaySession->transport()->GetPlayerContext(created->dvidPlayer, &created->pvPlayerContext,
                                                              0);
    }
    case DVMSGID_DELETEVOICEPLAYER: ConsolePrint("VOICE : Client leaving"); break;
    default: break;
    }
    return DV_OK;
}

void RegisterVoiceKeyCommand()
{
    // Looked up first, because StartPeerSession can run again and would otherwise add the command
    // twice.
    if (HostFindKeyCommand('p2pV') == 0)
        HostAddKeyCommand('p2pV', "P2P voice transmit", 15, 1);
}
