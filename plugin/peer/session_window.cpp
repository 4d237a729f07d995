#include "peer/session_window.h"

// The session window has nothing to drive until the peer transport exists.
int PeerSessionWindowEvent(Tag, Tag, std::uint32_t)
{
    return 0;
}
