// corvane-relay-server ADDRESS: a network server on a loopback address where
// several plug-ins meet, for trying them together by hand. Relays between
// the clients as the network would ("@" to all others, packets to their
// recipient, "*" and "*P" to all others) and prints every line received as
// "CALLSIGN> LINE". Ends on a "/quit" line or Ctrl-C; the end of standard
// input does not end it, so it can run in the background.
#include <algorithm>
#include <string>
#include <vector>

#include "support/relay_server.h"
#include "tools/server_tool.h"

namespace {

using corvane_test::RelayServer;

// Serves until "/quit".
void serve(RelayServer& server)
{
    corvane_tool::TypedLines input;
    std::vector<std::string> typed;
    std::size_t printed = 0;
    do {
        input.read(typed);
        corvane_tool::printNew(server.lines(), printed, "");
    } while (std::find(typed.begin(), typed.end(), "/quit") == typed.end());
}

} // namespace

int main(int argc, char** argv)
{
    return corvane_tool::runServer<RelayServer>("corvane-relay-server", argc, argv, RelayServer::kPort,
                                                serve);
}
