// corvane-relay-server [ADDRESS]: a network server on a loopback address
// where several plug-ins (and controllers) meet, for trying them together by
// hand. Relays between the clients as the network would ("@" and "%" to all
// others, packets to their recipient, "*" and "*P" to all others) and prints
// every line received as "CALLSIGN> LINE". Ends on a "/quit" line, Ctrl-C or
// SIGTERM; the end of standard input does not end it, so it can run in the
// background.
#include <iostream>
#include <string>

#include "support/relay_server.h"
#include "tools/server_tool.h"

namespace {

using corvane_test::RelayServer;

const char kUsage[] =
    "usage: corvane-relay-server [ADDRESS] [--independent]\n"
    "  ADDRESS        an address in 127.0.0.0/8 (default 127.0.0.1); the server listens on port 6809\n"
    "  --independent  behave as servers written independently of this project: refuse packets\n"
    "                 they do not know (\"#CV\" among them) with \"$ER\" 004 naming no packet,\n"
    "                 sent after the client's next line, and relay them to nobody; greet each\n"
    "                 pilot at log-on with private messages from SERVER, one empty; send \"#DP\"\n"
    "                 callsign:user id to the others when a pilot's connection ends\n"
    "Prints every line received as CALLSIGN> LINE; /quit ends the server.\n";

void run(corvane_tool::Arguments& arguments)
{
    const std::string address = arguments.address("127.0.0.1");
    const bool independent = arguments.take("--independent");
    corvane_tool::expectNoMore(arguments);
    RelayServer server(address, independent ? corvane_test::ServerStyle::Independent
                                            : corvane_test::ServerStyle::Project);
    std::cout << "listening on " << address << ":" << RelayServer::kPort
              << (independent ? " (independent style)" : "") << std::endl;
    std::size_t printed = 0;
    corvane_tool::serveUntilQuit(
        [](const std::string&) { std::cout << "(only /quit is understood here)" << std::endl; },
        [&] { corvane_tool::printNew(server.lines(), printed, ""); });
}

} // namespace

int main(int argc, char** argv)
{
    return corvane_tool::runTool("corvane-relay-server", kUsage, argc, argv, run);
}
