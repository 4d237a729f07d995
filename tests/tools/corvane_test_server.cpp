// corvane-test-server ADDRESS: a network server on a loopback address for
// trying the plug-in by hand. Prints every line it receives ("< LINE") and
// sends every line typed on standard input, with CR LF. "/close" closes the
// connection, "/quit" (or the end of input) ends the program.
#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <string>

#include "support/test_server.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: corvane-test-server ADDRESS   (an address in 127.0.0.0/8)\n";
        return 2;
    }
    try {
        corvane_test::TestServer server(argv[1]);
        std::cout << "listening on " << argv[1] << ":" << corvane_test::kServerPort << std::endl;
        std::size_t printed = 0;
        int connections = 0;
        bool connected = false;
        std::string pending;
        bool quit = false;
        while (!quit) {
            // Standard input is read unbuffered, so that poll() sees every
            // line typed.
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 100) > 0) {
                char chunk[1024];
                const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
                if (got <= 0)
                    break;
                pending.append(chunk, static_cast<std::size_t>(got));
                std::string::size_type end;
                while (!quit && (end = pending.find('\n')) != std::string::npos) {
                    const std::string typed = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    if (typed == "/quit")
                        quit = true;
                    else if (typed == "/close")
                        server.closeClient();
                    else if (!server.sendLine(typed))
                        std::cout << "(no client: not sent)" << std::endl;
                }
            }
            if (server.connectionCount() != connections) {
                connections = server.connectionCount();
                std::cout << "client connected" << std::endl;
            }
            const std::vector<std::string> lines = server.lines();
            for (; printed < lines.size(); ++printed)
                std::cout << "< " << lines[printed] << std::endl;
            const bool now = server.hasClient();
            if (connected && !now)
                std::cout << "connection closed" << std::endl;
            connected = now;
        }
    } catch (const std::exception& e) {
        std::cerr << "corvane-test-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
