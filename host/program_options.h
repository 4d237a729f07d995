// The options of corvane-host: one table drives their reading and the
// program's --help text.
#pragma once

#include "host/flightgear/bridge.h"
#include "host/stand_in_host.h"

#include <string>
#include <vector>

namespace host {

// What the command line asks of the program.
struct ProgramOptions {
    HostOptions host;
    std::string script;                     // empty: commands from standard input
    std::vector<std::string> firstCommands; // --command, in order
    int uiPort = -1;                        // -1: no browser view
    // The machine's network and sound as the plug-in's platform sees them.
    std::string peerAddress, capture, playback;
    std::string flightGear; // empty: no FlightGear
    flightgear::BridgeOptions bridge;
    bool help = false;
};

// Reads the arguments; false with a refusal ("--rate needs ...") in `error`.
// A --help stops the reading with `help` set.
bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, std::string& error);

// The synopsis and the list of options, as --help shows them.
std::string programOptionsHelp();

} // namespace host
