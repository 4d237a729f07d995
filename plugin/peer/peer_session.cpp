#include "peer/peer_session.h"

// The peer transport is not built yet: no peer object is ever created, so
// none of the operations below has anything to act on.

std::recursive_mutex& peerLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void CDPlaySession::SendPosition() {}
void CDPPlayerList::DLLIdleWhatsNew() {}
void CDPPlayerList::CreateNewPlayerAircraft() {}

bool PeerSessionStarted()
{
    return false;
}
void StartPeerSession() {}
void UpdatePeerInfo() {}
void ShutdownPeerSession() {}

void DestroyPeerObjects()
{
    delete g_pDPlaySession;
    g_pDPlaySession = nullptr;
    delete g_pDPPlayerList;
    g_pDPPlayerList = nullptr;
    delete FoundSessions;
    FoundSessions = nullptr;
}

void HostPeerSession() {}
void LeavePeerSession() {}
void FillPeerSessionLists() {}
bool PeerVoiceExists()
{
    return false;
}
void SetPeerVoiceActivation(bool) {}
