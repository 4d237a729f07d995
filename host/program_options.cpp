/*
 * Reads the command line and builds the --help text from one table, whose rows join an option's
 * name, argument form and help to the function that stores its value. Parsing walks argv, finds
 * the row, tells from the argument form whether a value follows, and hands that value to the row's
 * reader. A non-empty string from the reader ends the parse as the refusal. The synopsis and the
 * list of options walk the same rows, so a new row shows up there without further work.
 */
#include "host/program_options.h"

#include "host/help_text.h"
#include "host/web_server.h"

#include <cstdlib>
#include <sstream>

namespace host {
namespace {

// Each reader takes an option's value and returns the refusal, or nothing.
using Reader = std::string (*)(ProgramOptions&, const std::string& value);

struct Option {
    const char* name;
    const char* argument; // "": takes none; "[...]": a number that may follow
    const char* help;     // further lines continue below the first
    // The null also marks the row that answers to -h and stays out of the synopsis; parsing tests
    // for it before calling through the pointer.
    Reader read;          // null: --help
    // Only adds "..." in the synopsis. The parser does not consult it: whether a second use adds
    // or overwrites is up to the reader.
    bool repeatable = false;
};

bool parsePort(const std::string& text, int& port)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be used up, so "80x" is refused; an empty text reads as 0 and fails the
    // range. The port is written only on success, which lets callers put a default there first.
    if (*end != '\0' || value < 1 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

// A number above 0 and up to `most`.
bool parsePositive(const std::string& text, double most, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // Empty text reads as 0 and fails the lower bound, infinity fails the upper one, and NaN fails
    // both. Unlike parsePort, this has already overwritten the value when it refuses.
    return *end == '\0' && value > 0 && value <= most;
}

// The readers' sign of success: parseProgramOptions goes on only while the returned text is empty.
std::string none()
{
    return {};
}

// An option that names a file, a folder or an address.
template <std::string ProgramOptions::*field> std::string set(ProgramOptions& o, const std::string& value)
{
    // The member is a template argument, so each use of the template is a plain function that fits
    // Reader, which has no room for state.
    o.*field = value;
    return none();
}
// The same for a member of the nested HostOptions.
template <std::string HostOptions::*field> std::string setHost(ProgramOptions& o, const std::string& value)
{
    o.host.*field = value;
    return none();
}

std::string readUi(ProgramOptions& o, const std::string& value)
{
    // The default goes in first: a bare --ui keeps it, and a port that parses replaces it. Either
    // way uiPort is no longer -1, which is what turns the browser view on.
    o.uiPort = WebServer::kDefaultPort;
    return value.empty() || parsePort(value, o.uiPort) ? none() : "--ui needs a port from 1 to 65535";
}

std::string readTeamSpeak(ProgramOptions& o, const std::string& value)
{
    return teamSpeakModeFromText(value, o.host.teamSpeak) ? none()
                                                          : "--teamspeak takes accept, refuse or missing";
}

// Shared by the three FlightGear port options; the option's name is passed in only to word the
// refusal.
std::string readFlightGearPort(int& port, const std::string& value, const char* option)
{
    return parsePort(value, port) ? none() : std::string(option) + " needs a port from 1 to 65535";
}

// The order of the rows is the order of the synopsis and of the help list. Lambdas used as readers
// must capture nothing, or they would not convert to the function pointer. A line break inside a
// help text starts a continuation line.
const Option kOptions[] = {
    {"--plugin", "PATH",
     "the plug-in library (default: libcorvane.so next to this\nprogram, else the one of the build it "
     "belongs to)",
     setHost<&HostOptions::pluginPath>},
    {"--data", "DIR",
     "window files, sounds and cvdat/ models (default:\n../share/corvane next to this program, else the "
     "source\ntree's data folder)",
     setHost<&HostOptions::dataDir>},
    {"--settings", "FILE",
     "the settings file (default:\n$XDG_CONFIG_HOME/corvane-host/host.ini, "
     "or\n~/.config/corvane-host/host.ini)",
     setHost<&HostOptions::settingsFile>},
    {"--work", "DIR",
     "the folder the program works in (default:\n$XDG_STATE_HOME/corvane-host, "
     "or\n~/.local/state/corvane-host); "
     "the plug-in writes its\nMETAR file into METAR/ there",
     setHost<&HostOptions::workDir>},
    {"--script", "FILE", "read the commands from FILE", set<&ProgramOptions::script>},
    {"--command", "LINE",
     "run this command once the plug-in is loaded, before the\nscript or the terminal (may be given more "
     "than "
     "once,\ne.g. --command \"set-position 49.0097 2.5479 392\")",
     [](ProgramOptions& o, const std::string& v) {
         // Appended, not assigned, so that repeated options keep the order in which they were
         // given.
         o.firstCommands.push_back(v);
         return none();
     },
     true},
    {"--rate", "HZ", "frames per second (default 30)",
     [](ProgramOptions& o, const std::string& v) {
         return parsePositive(v, 1000, o.host.rateHz)
                    ? none()
                    : "--rate needs a number of frames per second up to 1000";
     }},
    {"--time-scale", "X",
     "simulated seconds per real second (default 1), so that\nthe plug-in's timers run X times faster",
     [](ProgramOptions& o, const std::string& v) {
         return parsePositive(v, 100, o.host.timeScale) ? none()
                                                        : "--time-scale needs a factor above 0 and up to 100";
     }},
    {"--libraries", "DIR",
     "where libraries the plug-in loads by name are looked\nfor, and only there (default: lib/ next to this "
     "program,\nelse the build's); TSRemote.so is the TeamSpeak library",
     setHost<&HostOptions::libraryDir>},
    {"--registry", "FILE",
     "the registry file (default:\n$XDG_CONFIG_HOME/corvane/registry.txt, "
     "or\n~/.config/corvane/registry.txt)",
     setHost<&HostOptions::registryFile>},
    {"--teamspeak", "accept|refuse|missing",
     "what the TeamSpeak library does with a connect (default\naccept); each address is shown as \"voice: "
     "teamspeak ...\"\nwith its password as ****",
     readTeamSpeak},
    {"--ui", "[PORT]",
     "also serve the browser view on http://127.0.0.1:PORT/\n(default 8809): every open window, a map and "
     "the\nconsole; the page's clicks and typing are queued to the\nframe loop as the commands below",
     readUi},
    {"--peer-address", "ADDR|any",
     "the address the peer session binds and searches from\n(default 127.0.0.1, so that a search never "
     "leaves "
     "the\nmachine); \"any\" for every network of the machine",
     set<&ProgramOptions::peerAddress>},
    {"--capture", "FILE.wav", "peer voice speaks this WAV file (looping)", set<&ProgramOptions::capture>},
    {"--playback", "FILE.wav",
     "peer voice writes what it hears to this WAV file;\nwith either of the two, the other device is "
     "missing\nunless it is given too",
     set<&ProgramOptions::playback>},
    {"--frame-stats", "FILE",
     "time every idle callback and, apart, the host\noperations it calls; at exit write the median, "
     "p90,\np99 "
     "and worst of each, the resident size and every\nframe's figures to FILE",
     setHost<&HostOptions::frameStatsFile>},
    {"--flightgear", "ADDRESS",
     "follow FlightGear at ADDRESS (IPv4) and show the\nplug-in's aircraft and weather in it; FlightGear "
     "runs\nwith --telnet=5401 --multiplay=in,10,ADDRESS,5000\n--multiplay=out,10,THIS-MACHINE,5001, "
     "as\nscripts/flightgear.sh starts it",
     set<&ProgramOptions::flightGear>},
    {"--fg-telnet", "PORT", "FlightGear's --telnet port (default 5401)",
     [](ProgramOptions& o, const std::string& v) {
         return readFlightGearPort(o.bridge.propertyPort, v, "--fg-telnet");
     }},
    {"--fg-mp-in", "PORT", "FlightGear's multiplayer input port (default 5000)",
     [](ProgramOptions& o, const std::string& v) {
         return readFlightGearPort(o.bridge.multiplayerIn, v, "--fg-mp-in");
     }},
    {"--fg-mp-out", "PORT", "its multiplayer output port, bound here (default 5001)",
     [](ProgramOptions& o, const std::string& v) {
         return readFlightGearPort(o.bridge.multiplayerOut, v, "--fg-mp-out");
     }},
    {"--help", "", "show this text (also -h)", nullptr},
};

const Option* findOption(const std::string& arg)
{
    // Names are compared whole, so "--rate=20" matches no row; the value has to be the next
    // argument. The pointer returned stays valid because the table is static.
    for (const Option& o : kOptions)
        if (arg == o.name || (o.read == nullptr && arg == "-h"))
            return &o;
    return nullptr;
}

// The synopsis: every option but --help, wrapped below the program's name.
std::string synopsis()
{
    constexpr std::size_t kWidth = 105;
    const std::string start = "usage: corvane-host";
    // `line` mirrors what `text` holds after its last line break, only to measure it. The start is
    // 19 characters and " [--plugin PATH]" adds 16, giving 35; a part that would push the line
    // past 105 begins a new one, indented by 19 blanks.
    std::string text = start, line = start;
    for (const Option& o : kOptions) {
        if (o.read == nullptr)
            continue;
        const std::string part = std::string(" [") + o.name + (o.argument[0] ? " " : "") + o.argument + "]" +
                                 (o.repeatable ? "..." : "");
        if (line.size() + part.size() > kWidth) {
            text += "\n" + std::string(start.size(), ' ');
            line = std::string(start.size(), ' ');
        }
        text += part;
        line += part;
    }
    return text + "\n";
}

} // namespace

bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const Option* option = findOption(arg);
        if (option == nullptr) {
            error = "unknown option " + arg + " (see --help)";
            return false;
        }
        // Options before --help have already been stored, and a bad one among them has already
        // been refused; whatever follows is not looked at.
        if (option->read == nullptr) {
            options.help = true;
            return true;
        }
        std::string value;
        if (option->argument[0] == '[') {
            // An optional value is a number right after the option.
            if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9')
                value = argv[++i];
        } else if (i + 1 >= argc) {
            error = arg + " needs a value (see --help)";
            return false;
        } else {
            // Taken whatever it looks like, so a value may begin with a dash.
            value = argv[++i];
        }
        // Assigned for each option read, so success also clears older text in `error`. Options
        // stored before a refusal stay stored.
        error = option->read(options, value);
        if (!error.empty())
            return false;
    }
    return true;
}

std::string programOptionsHelp()
{
    // Help texts start in this column.
    constexpr std::size_t kHelpColumn = 19;
    // The raw string opens with a line break, which after the synopsis's own makes the blank line
    // between the two. Its lines are printed exactly as they stand here.
    std::string text = synopsis() + R"(
Loads the plug-in and runs frames in real time, executing one command per
line between two frames. Commands come from the script file, or from
standard input when no script is given; the end of the commands quits.

Options:
)";
    // Unlike the synopsis, this list includes the --help row.
    for (const Option& o : kOptions)
        text += helpEntry(std::string("  ") + o.name + (o.argument[0] ? " " : "") + o.argument, o.help,
                          kHelpColumn);
    return text;
}

} // namespace host
