// What the test tools share: their arguments, the start-up and error
// reports, the lines typed on standard input and the signals that end them.
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/server_socket.h"

namespace corvane_tool {

// Set by SIGINT and SIGTERM.
inline volatile std::sig_atomic_t& stopSignalled()
{
    static volatile std::sig_atomic_t flag = 0;
    return flag;
}

inline void onStopSignal(int)
{
    stopSignalled() = 1;
}

// SIGINT and SIGTERM end serveUntilQuit, so that the servers close their
// sockets as on "/quit". Without SA_RESTART a wait in poll() ends at once.
inline void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// The arguments after the program name, taken one by one.
class Arguments {
  public:
    Arguments(int argc, char** argv) : words_(argv + 1, argv + argc) {}
    bool empty() const { return next_ >= words_.size(); }
    const std::string& peek() const { return words_[next_]; }
    // Takes `option` when it comes next.
    bool take(const std::string& option)
    {
        if (empty() || peek() != option)
            return false;
        ++next_;
        return true;
    }
    // The value after an option.
    std::string value(const std::string& option)
    {
        if (empty())
            throw std::invalid_argument(option + " needs a value");
        return words_[next_++];
    }
    int number(const std::string& option, int low, int high)
    {
        const std::string text = value(option);
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || *end != '\0' || n < low || n > high)
            throw std::invalid_argument(option + " takes a number from " + std::to_string(low) + " to " +
                                        std::to_string(high) + ", not " + text);
        return static_cast<int>(n);
    }
    // An address when the next word is not an option.
    std::string address(const std::string& fallback)
    {
        if (empty() || peek().compare(0, 2, "--") == 0)
            return fallback;
        return words_[next_++];
    }

  private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

// Runs a tool's body: `--help` prints `usage` and ends; a wrong argument
// prints the reason and the usage (exit code 2); a failure, such as a port
// in use, prints the reason (exit code 1).
template <class Body> int runTool(const char* name, const char* usage, int argc, char** argv, Body body)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << usage;
            return 0;
        }
    catchStopSignals();
    try {
        Arguments arguments(argc, argv);
        body(arguments);
    } catch (const std::invalid_argument& e) {
        std::cerr << name << ": " << e.what() << "\n" << usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << name << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// No words may be left over.
inline void expectNoMore(const Arguments& arguments)
{
    if (!arguments.empty())
        throw std::invalid_argument("unexpected argument " + arguments.peek());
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
            ended_ = got == 0 || errno != EINTR;
            return;
        }
        lines = corvane_test::takeLines(pending_, chunk, static_cast<std::size_t>(got));
    }

  private:
    std::string pending_;
    bool ended_ = false;
};

// Hands each typed line to `onLine` until one is "/quit" or a stop signal
// comes; after every wait for input, `report` shows what happened at the
// server meanwhile.
template <class OnLine, class Report> void serveUntilQuit(OnLine onLine, Report report)
{
    TypedLines input;
    std::vector<std::string> typed;
    for (bool quit = false; !quit && !stopSignalled();) {
        input.read(typed);
        for (const std::string& line : typed) {
            quit = line == "/quit";
            if (quit)
                break;
            onLine(line);
        }
        report();
    }
    std::cout << "stopped" << std::endl;
}

// Prints the lines of `all` from `printed` on, each after `prefix`.
inline void printNew(const std::vector<std::string>& all, std::size_t& printed, const char* prefix)
{
    for (; printed < all.size(); ++printed)
        std::cout << prefix << all[printed] << std::endl;
}

} // namespace corvane_tool
