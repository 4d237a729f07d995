// corvane-test-server ADDRESS: a network server on a loopback address for
// trying the plug-in by hand. Prints every line it receives ("< LINE") and
// sends every line typed on standard input, with CR LF. "/close" closes the
// connection, "/quit" (or Ctrl-C) ends the program; the end of standard
// input does not, so the server can run in the background.
#include <iostream>
#include <string>
#include <vector>

#include "support/test_server.h"
#include "tools/server_tool.h"

namespace {

using corvane_test::TestServer;

// Serves until "/quit".
void serve(TestServer& server)
{
    corvane_tool::TypedLines input;
    std::vector<std::string> typed;
    std::size_t printed = 0;
    int connections = 0;
    bool connected = false;
    bool quit = false;
    while (!quit) {
        input.read(typed);
        for (std::size_t i = 0; !quit && i < typed.size(); ++i) {
            if (typed[i] == "/quit")
                quit = true;
            else if (typed[i] == "/close")
                server.closeClient();
            else if (!server.sendLine(typed[i]))
                std::cout << "(no client: not sent)" << std::endl;
        }
        if (server.connectionCount() != connections) {
            connections = server.connectionCount();
            std::cout << "client connected" << std::endl;
        }
        corvane_tool::printNew(server.lines(), printed, "< ");
        const bool now = server.hasClient();
        if (connected && !now)
            std::cout << "connection closed" << std::endl;
        connected = now;
    }
}

} // namespace

int main(int argc, char** argv)
{
    return corvane_tool::runServer<TestServer>("corvane-test-server", argc, argv, corvane_test::kServerPort,
                                               serve);
}
