// corvane-host: loads the plug-in and runs it like the simulator would,
// driven by commands from a script or from standard input.
#include "host/stand_in_host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kUsage =
    R"(usage: corvane-host [--plugin PATH] [--data DIR] [--settings FILE] [--script FILE] [--rate HZ] [--time-scale X]

Loads the plug-in and runs frames in real time, executing one command per
line between two frames. Commands come from the script file, or from
standard input when no script is given; the end of the commands quits.

Options:
  --plugin PATH    the plug-in library (default: libcorvane.so next to this
                   program, else the one of the build it belongs to)
  --data DIR       window files, sounds and cvdat/ models (default:
                   ../share/corvane next to this program, else the source
                   tree's data folder)
  --settings FILE  the settings file (default:
                   $XDG_CONFIG_HOME/corvane-host/host.ini, or
                   ~/.config/corvane-host/host.ini)
  --script FILE    read the commands from FILE
  --rate HZ        frames per second (default 30)
  --time-scale X   simulated seconds per real second (default 1), so that
                   the plug-in's timers run X times faster
  --help           show this text

Commands (TAG: exactly four characters, e.g. cvMN or mp__; write a tag with
blanks in single quotes: ' int'):
)";

const char* kNotes = R"(
The program works in the data folder, as the simulator works in its own:
the plug-in finds its model table CSL_ICAO.csv there.

A line beginning with # is a comment; so is a # after a blank, except in
set-text and expect, which take the rest of the line as it stands.

Output lines: "console: TEXT" (the console list), "notice: TEXT",
"alert: TEXT", "sound: FILE", "window: open TAG", "window: close TAG",
"host: ..." (the host's own messages). Exit code: 0, 1 after a failed
expect, 2 when the plug-in cannot be loaded or the options are wrong.
)";

} // namespace

int main(int argc, char** argv)
{
    host::HostOptions options;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << host::scriptCommandHelp() << kNotes;
            return 0;
        }
        const bool known = arg == "--plugin" || arg == "--data" || arg == "--settings" || arg == "--script" ||
                           arg == "--rate" || arg == "--time-scale";
        if (!known) {
            std::cerr << "corvane-host: unknown option " << arg << " (see --help)\n";
            return 2;
        }
        if (i + 1 >= argc) {
            std::cerr << "corvane-host: " << arg << " needs a value (see --help)\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--plugin")
            options.pluginPath = value;
        else if (arg == "--data")
            options.dataDir = value;
        else if (arg == "--settings")
            options.settingsFile = value;
        else if (arg == "--script")
            script = value;
        else if (arg == "--time-scale") {
            char* end = nullptr;
            options.timeScale = std::strtod(value.c_str(), &end);
            if (*end != '\0' || !(options.timeScale > 0 && options.timeScale <= 100)) {
                std::cerr << "corvane-host: --time-scale needs a factor above 0 and up to 100\n";
                return 2;
            }
        } else {
            char* end = nullptr;
            options.rateHz = std::strtod(value.c_str(), &end);
            if (*end != '\0' || !(options.rateHz > 0 && options.rateHz <= 1000)) {
                std::cerr << "corvane-host: --rate needs a number of frames per second up to 1000\n";
                return 2;
            }
        }
    }

    struct stat st;
    if (!options.dataDir.empty() && (stat(options.dataDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        std::cerr << "corvane-host: the data folder " << options.dataDir << " does not exist\n";
        return 2;
    }
    std::ifstream scriptFile;
    if (!script.empty()) {
        scriptFile.open(script);
        if (!scriptFile) {
            std::cerr << "corvane-host: cannot read the script " << script << ": " << std::strerror(errno)
                      << "\n";
            return 2;
        }
    }

    // Relative names keep their meaning after the move into the data folder.
    std::error_code ignored;
    for (std::string* path : {&options.pluginPath, &options.dataDir, &options.settingsFile})
        if (!path->empty())
            *path = std::filesystem::absolute(*path, ignored).string();

    host::StandInHost h(options);
    if (chdir(h.dataDir().c_str()) != 0)
        h.print("host: cannot work in the data folder " + h.dataDir() + ": " + std::strerror(errno));
    std::string error;
    if (!h.load(error)) {
        h.print("host: " + error);
        return 2;
    }
    const int code = script.empty() ? h.runInteractive(0) : h.run(scriptFile);
    h.quit();
    return code;
}
