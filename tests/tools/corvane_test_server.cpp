// corvane-test-server ADDRESS: a network server on a loopback address for
// trying the plug-in by hand. Prints every line it receives ("< LINE") and
// sends every line typed on standard input, with CR LF. "/close" closes the
// connection, "/quit" (or Ctrl-C) ends the program; the end of standard
// input does not, so the server can run in the background.
#include <iostream>
#include <string>

#include "support/test_server.h"
#include "tools/server_tool.h"

namespace {

using corvane_test::TestServer;

void serve(TestServer& server)
{
    std::size_t printed = 0;
    int connections = 0;
    bool connected = false;
    const auto typed = [&](const std::string& line) {
        if (line == "/close")
            server.closeClient();
        else if (!server.sendLine(line))
            std::cout << "(no client: not sent)" << std::endl;
    };
    const auto report = [&] {
        if (server.connectionCount() != connections) {
            connections = server.connectionCount();
            std::cout << "client connected" << std::endl;
        }
        corvane_tool::printNew(server.lines(), printed, "< ");
        const bool now = server.hasClient();
        if (connected && !now)
            std::cout << "connection closed" << std::endl;
        connected = now;
    };
    corvane_tool::serveUntilQuit(typed, report);
}

} // namespace

int main(int argc, char** argv)
{
    return corvane_tool::runServer<TestServer>("corvane-test-server", argc, argv, corvane_test::kServerPort,
                                               serve);
}
