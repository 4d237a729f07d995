// corvane-relay-server ADDRESS: a network server on a loopback address where
// several plug-ins meet, for trying them together by hand. Relays between
// the clients as the network would ("@" to all others, packets to their
// recipient, "*" and "*P" to all others) and prints every line received as
// "CALLSIGN> LINE". Ends on a "/quit" line or Ctrl-C; the end of standard
// input does not end it, so it can run in the background.
#include <iostream>
#include <string>

#include "support/relay_server.h"
#include "tools/server_tool.h"

namespace {

using corvane_test::RelayServer;

void serve(RelayServer& server)
{
    std::size_t printed = 0;
    corvane_tool::serveUntilQuit(
        [](const std::string&) { std::cout << "(only /quit is understood here)" << std::endl; },
        [&] { corvane_tool::printNew(server.lines(), printed, ""); });
}

} // namespace

int main(int argc, char** argv)
{
    return corvane_tool::runServer<RelayServer>("corvane-relay-server", argc, argv, RelayServer::kPort,
                                                serve);
}
