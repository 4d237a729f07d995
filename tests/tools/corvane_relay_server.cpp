// corvane-relay-server ADDRESS: a network server on a loopback address where
// several plug-ins meet, for trying them together by hand. Relays between
// the clients as the network would ("@" to all others, packets to their
// recipient, "*" and "*P" to all others) and prints every line received as
// "CALLSIGN> LINE". Ends at the end of standard input or on a "/quit" line.
#include <algorithm>
#include <string>
#include <vector>

#include "support/relay_server.h"
#include "tools/server_tool.h"

namespace {

using corvane_test::RelayServer;

// Serves until "/quit" or the end of standard input.
void serve(RelayServer& server)
{
    corvane_tool::TypedLines input;
    std::vector<std::string> typed;
    std::size_t printed = 0;
    while (input.read(typed) && std::find(typed.begin(), typed.end(), "/quit") == typed.end())
        corvane_tool::printNew(server.lines(), printed, "");
}

} // namespace

int main(int argc, char** argv)
{
    return corvane_tool::runServer<RelayServer>("corvane-relay-server", argc, argv, RelayServer::kPort,
                                                serve);
}
