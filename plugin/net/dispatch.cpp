#include "net/dispatch.h"

// Without a session there is never a received packet.
void handleIncomingMessage() {}
