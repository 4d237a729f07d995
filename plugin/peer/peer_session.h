// The serverless peer session as the idle loop and the main window drive it.
#pragma once

#include "core/globals.h"

#include <mutex>

class CDPlaySession {
  public:
    bool inSession = false;
    bool hosting = false;
    void SendPosition();
};

class CDPPlayerList {
  public:
    bool newPlayersPending = false;
    void DLLIdleWhatsNew();
    void CreateNewPlayerAircraft();
};

class CFoundSessions {};

// Guards the peer objects against the transport's worker threads.
std::recursive_mutex& peerLock();

// Announces the pilot's picked peer model to the session's players.
void UpdatePeerInfo();

bool PeerSessionStarted();
void StartPeerSession();
void ShutdownPeerSession();
// Destroys the peer objects at unload.
void DestroyPeerObjects();

// Host a session / leave it; the callers check the session's state.
void HostPeerSession();
void LeavePeerSession();
// Fills the session window's lists; called under the peer lock.
void FillPeerSessionLists();
bool PeerVoiceExists();
void SetPeerVoiceActivation(bool on);
