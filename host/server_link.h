// The plug-in's link to its network server as the host sees it: from the
// connect window's Connect button (address and callsign about to be used)
// and from the plug-in's console lines that tell the outcome.
#pragma once

#include "sdk/host_api.h"

#include <string>

namespace host {

struct ServerLink {
    enum class State { NotConnected, Connecting, Connected, Lost };
    State state = State::NotConnected;
    std::string address, callsign;
    std::string since; // HH:MM:SS of the host's clock when connected
    std::string note;  // why it is not connected or was lost ("" when nothing to say)
};

// "not connected", "connecting to A as C", "connected to A as C since T",
// "connection lost (A as C)", with the note after a comma when there is one.
std::string serverLinkText(const ServerLink& link);
const char* serverLinkStateName(ServerLink::State state); // "not-connected", "connecting", ...

// The link after the plug-in printed `line` on its console; `clock` is the
// host's time of day as HH:MM:SS.
ServerLink linkAfterConsoleLine(const ServerLink& link, const std::string& line, const std::string& clock);

// The name of the host's transponder mode value: 0 "off", 5 "on" (mode A),
// 6 "altitude" (mode C), any other "standby".
const char* transponderModeName(int mode);

} // namespace host
