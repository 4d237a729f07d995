// corvane-relay-server ADDRESS: a network server on a loopback address where
// several plug-ins meet, for trying them together by hand. Relays between
// the clients as the network would ("@" to all others, packets to their
// recipient, "*" and "*P" to all others) and prints every line received as
// "CALLSIGN> LINE". Ends at the end of standard input or on "/quit".
#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <string>

#include "support/relay_server.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: corvane-relay-server ADDRESS   (an address in 127.0.0.0/8)\n";
        return 2;
    }
    try {
        corvane_test::RelayServer server(argv[1]);
        std::cout << "listening on " << argv[1] << ":" << corvane_test::RelayServer::kPort << std::endl;
        std::size_t printed = 0;
        std::string typed;
        for (;;) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 100) > 0) {
                char chunk[256];
                const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
                if (got <= 0)
                    break;
                typed.append(chunk, static_cast<std::size_t>(got));
                if (typed.find("/quit") != std::string::npos)
                    break;
            }
            const auto lines = server.lines();
            for (; printed < lines.size(); ++printed)
                std::cout << lines[printed] << std::endl;
        }
    } catch (const std::exception& e) {
        std::cerr << "corvane-relay-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
