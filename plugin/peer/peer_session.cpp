/*
 * Owns the lifetime of the program-wide peer objects and gives the rest of the plug-in free
 * functions that reach them. Starting creates whatever is missing and then initialises the session
 * under the peer lock; destroying deletes the objects and nulls their pointers. The functions that
 * act on the session test its pointer first, so they do nothing before the start or after the
 * shutdown. The voice activation choice is held here, apart from the session, so it outlasts a
 * single voice object.
 */
#include "peer/peer_session.h"

#include <cstdlib>
#include <new>

#include "core/console.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/windows.h"
#include "peer/peer_voice.h"
#include "peer/session_window.h"
#include "platform/voice/audio_device.h"

namespace {

// The machine's network and sound as the program that loads the plug-in
// sets them up: the address the transport binds (loopback unless told
// otherwise, so that a search on a developer's machine never leaves it),
// and WAV files in place of the sound devices.
std::string localPeerAddress()
{
    const char* address = std::getenv("CORVANE_PEER_ADDRESS");
    // A variable that is set but empty counts as unset.
    return address != nullptr && address[0] != '\0' ? address : "127.0.0.1";
}

void chooseVoiceDevices()
{
    const char* capture = std::getenv("CORVANE_VOICE_CAPTURE");
    const char* playback = std::getenv("CORVANE_VOICE_PLAYBACK");
    // One variable is enough to switch to files; the other is then passed as an empty string.
    if (capture != nullptr || playback != nullptr)
        platform::voice::useFileDevices(capture != nullptr ? capture : "",
                                        playback != nullptr ? playback : "");
}

} // namespace

// Recursive, so a thread that already holds it can call a function that takes it again.
std::recursive_mutex& peerLock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool PeerSessionStarted()
{
    return g_pDPlaySession != nullptr;
}

void StartPeerSession()
{
    char callsign[kCallsignSize] = "";
    ReadCallsign(callsign);
    const bool voice = HostGetCheckState(kMainWindow, 'iP2P') != 0;
    chooseVoiceDevices();
    try {
        // Each pointer is tested by itself, so a repeated start, or one after a failed allocation,
        // creates only what is missing.
        if (FoundSessions == nullptr)
            FoundSessions = new CFoundSessions;
        if (g_pDPPlayerList == nullptr)
            g_pDPPlayerList = new CDPPlayerList;
        if (g_pDPlaySession == nullptr)
            g_pDPlaySession = new CDPlaySession(callsign, localPeerAddress());
    } catch (const std::bad_alloc&) {
        ConsolePrint("MESH : FATAL MEMORY ERROR, PLEASE EXIT NOW !");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(peerLock());
    if (platform::peer::Failed(g_pDPlaySession->Init(voice))) {
        ConsolePrint("MESH : Init FAILED");
        return;
    }
    RegisterVoiceKeyCommand();
}

void DestroyPeerObjects()
{
    // The session goes first, because its message handler works on the two lists. The peer lock is
    // not taken here: closing the transport waits for a worker whose handler may be waiting for
    // that lock.
    delete g_pDPlaySession;
    g_pDPlaySession = nullptr;
    delete g_pDPPlayerList;
    g_pDPPlayerList = nullptr;
    delete FoundSessions;
    FoundSessions = nullptr;
}

void ShutdownPeerSession()
{
    DestroyPeerObjects();
}

void UpdatePeerInfo()
{
    std::lock_guard<std::recursive_mutex> lock(peerLock());
    if (g_pDPlaySession != nullptr)
        g_pDPlaySession->UpdatePeerInfo();
}

void HostPeerSession()
{
    if (g_pDPlaySession != nullptr)
        g_pDPlaySession->StartHosting();
}

void LeavePeerSession()
{
    if (g_pDPlaySession != nullptr)
        g_pDPlaySession->Disconnect();
}

void FillPeerSessionLists()
{
    FillOnOpen();
}

bool PeerVoiceExists()
{
    return g_pDPlaySession != nullptr && g_pDPlaySession->voice() != nullptr;
}

namespace {

// The 'Voice activation' box's state, kept for voice objects made later.
bool voiceActivation = false;

} // namespace

void SetPeerVoiceActivation(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(peerLock());
    voiceActivation = on;
    if (PeerVoiceExists())
        g_pDPlaySession->voice()->SetSending(on);
}

bool PeerVoiceActivation()
{
    std::lock_guard<std::recursive_mutex> lock(peerLock());
    return voiceActivation;
}
