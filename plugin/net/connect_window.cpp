#include "net/connect_window.h"

// The connect window's fields and its Connect button are not built yet.
void LoadConnectWindow() {}
int ConnectWindowEvent(Tag, Tag, std::uint32_t) { return 0; }
