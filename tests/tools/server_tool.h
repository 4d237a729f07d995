// What the test server programs share: the ADDRESS argument, the start-up
// line, the error report, and the lines typed on standard input.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "support/server_socket.h"

namespace corvane_tool {

// Starts a Server on the address argv[1] names and hands it to `serve`;
// returns the program's exit code (2: usage, 1: the server failed).
template <class Server, class Serve>
int runServer(const char* name, int argc, char** argv, int port, Serve serve)
{
    if (argc != 2) {
        std::cerr << "usage: " << name << " ADDRESS   (an address in 127.0.0.0/8)\n";
        return 2;
    }
    try {
        Server server(argv[1]);
        std::cout << "listening on " << argv[1] << ":" << port << std::endl;
        serve(server);
    } catch (const std::exception& e) {
        std::cerr << name << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// Standard input, read unbuffered so that poll() sees every line typed.
class TypedLines {
  public:
    // Waits up to 100 ms for input and returns the lines it completes,
    // without their line end. After the end of input it only waits, so that a
    // server started in the background keeps serving until it is stopped.
    void read(std::vector<std::string>& lines)
    {
        lines.clear();
        if (ended_) {
            ::poll(nullptr, 0, 100);
            return;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 100) <= 0)
            return;
        char chunk[1024];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            ended_ = true;
            return;
        }
        lines = corvane_test::takeLines(pending_, chunk, static_cast<std::size_t>(got));
    }

  private:
    std::string pending_;
    bool ended_ = false;
};

// Hands each typed line to `onLine` until one is "/quit"; after every wait
// for input, `report` shows what happened at the server meanwhile.
template <class OnLine, class Report> void serveUntilQuit(OnLine onLine, Report report)
{
    TypedLines input;
    std::vector<std::string> typed;
    for (bool quit = false; !quit;) {
        input.read(typed);
        for (const std::string& line : typed) {
            quit = line == "/quit";
            if (quit)
                break;
            onLine(line);
        }
        report();
    }
}

// Prints the lines of `all` from `printed` on, each after `prefix`.
inline void printNew(const std::vector<std::string>& all, std::size_t& printed, const char* prefix)
{
    for (; printed < all.size(); ++printed)
        std::cout << prefix << all[printed] << std::endl;
}

} // namespace corvane_tool
