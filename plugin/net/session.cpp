#include "net/session.h"

// No server connection can be made yet: there is never a session.
void CreateServerQueueLocks() {}
void ReleaseServerQueueLocks() {}
bool ServerSessionExists() { return false; }
bool ServerSessionConnected() { return false; }
bool SenderExists() { return false; }
void CloseServerSession() {}
