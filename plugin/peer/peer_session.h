// The peer session as the idle loop and the main window drive it: the
// program-wide peer objects, their start and shutdown, and the peer lock.
//
// Lock order: the peer lock, then the voice lock, then the traffic list's
// lock; the console's is innermost.
#pragma once

#include "core/globals.h"

#include <mutex>

#include "peer/cdp_player_list.h"
#include "peer/cdplay_session.h"

// Guards the session flags, the player list, the found sessions and the
// plug-in's calls into the transport against the transport's threads.
std::recursive_mutex& peerLock();

// Announces the pilot's picked peer model to the session's players.
void UpdatePeerInfo();

bool PeerSessionStarted();
// Creates the peer objects and readies the transport (main window opening).
void StartPeerSession();
// Destroys the peer objects: the session, the player list, the found
// sessions (main window's exit command).
void ShutdownPeerSession();
// The same at unload.
void DestroyPeerObjects();

// Host a session / leave it; the callers check the session's state.
void HostPeerSession();
void LeavePeerSession();
// Fills the session window's lists; called under the peer lock.
void FillPeerSessionLists();
bool PeerVoiceExists();
// The pilot's choice of voice-activated sending: applied at once to a voice
// object that exists, and remembered for the ones made later.
void SetPeerVoiceActivation(bool on);
bool PeerVoiceActivation();
