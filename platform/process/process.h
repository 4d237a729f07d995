// Starting another program (the WinExec call): never through a shell. The
// command line is split into the program and its arguments, and the program
// is run with exactly those, so that no character of an argument (";", "$(",
// a quote) can make anything else run.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::process {

// Window states a program may be asked to start in (they do not matter here).
constexpr int kShowNoActivate = 4;
constexpr int kShowMinimizedNoActivate = 7;

// Results below 32 are failures, as WinExec numbers them.
constexpr unsigned kOutOfResources = 0;
constexpr unsigned kFileNotFound = 2;
constexpr unsigned kBadFormat = 11; // exists but cannot be run
constexpr unsigned kStarted = 33;

struct CommandLine {
    std::string program;
    std::vector<std::string> arguments;
};

// The program is the text up to the closing quote when the line begins with
// '"'; otherwise the shortest run of its blank-separated words that names an
// existing file (so a path with blanks needs no quotes), or else the first
// word. The rest is split at blanks; double quotes hold blanks inside one
// argument and are dropped.
CommandLine splitCommandLine(const std::string& line);

// Starts the program of a command line and returns at once; the finished
// program is reaped in the background. kStarted on success.
unsigned winExec(const char* commandLine, int show);
// The same with the program and its arguments apart; false with a reason.
bool start(const std::string& program, const std::vector<std::string>& arguments, std::string& error);

// Called after each program started, from the thread that started it.
using StartObserver = std::function<void(const CommandLine& started)>;
void setStartObserver(StartObserver observer);

} // namespace platform::process
