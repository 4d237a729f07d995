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

const char* kHelp =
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
  --peer-address ADDR|any
                   the address the peer session binds and searches from
                   (default 127.0.0.1, so that a search never leaves the
                   machine); "any" for every network of the machine
  --capture FILE.wav   peer voice speaks this WAV file (looping)
  --playback FILE.wav  peer voice writes what it hears to this WAV file;
                   with either of the two, the other device is missing
                   unless it is given too
  --help           show this text

Commands (TAG: exactly four characters, e.g. cvMN or mp__; write a tag with
blanks in single quotes: ' int'):
  menu                       choose the plug-in's item of the plug-in menu
  key CODE MODS              press a key (e.g. key 68 3)
  event WIN COMP EVENT DATA  report a raw event; DATA is a tag or a number
  set-text WIN COMP TEXT...  put text into a field (no event)
  enter WIN COMP             press Enter in a field (event 'tent')
  click WIN COMP             press a button (event 'actn')
  check WIN COMP 0|1         set a checkbox or radio button ('chek'/'uchk')
  choose WIN COMP ITEM       choose a menu or popup item by tag or index
                             ('slct' with the item's tag as data)
  select WIN COMP ROW        select a list row (-1: none; no event)
  close WIN                  the close box: event 'clos' on 'clos', then close
  run SECONDS                let frames run
  expect [SECONDS] REGEX     run frames until an output line printed after the
                             last match matches REGEX; after SECONDS (default
                             10) stop with exit code 1
  show WIN                   print every component of a window
  settings                   print the settings file
  time HH:MM[:SS] | local    the time of day the host reports
  set-position LAT LON ALT_FT   place the pilot's aircraft (degrees, east and
                             north positive; feet)
  set-heading DEG            its heading (true, degrees)
  set-speed KNOTS [VERTICAL_FT_PER_MIN]
                             its ground speed and vertical speed; the aircraft
                             flies every frame by them
  set-com1 MHZ               tune COM 1
  set-transponder MODE CODE [REPLY]
                             the transponder's mode value (0 off, 5 mode A,
                             6 mode C, others standby), code and reply value
  objects                    print one "object: ..." line per host object:
                             names, model file, position
  quit                       unload the plug-in and stop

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
    // The machine's network and sound as the plug-in's platform sees them.
    std::string peerAddress, capture, playback;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        const bool known = arg == "--plugin" || arg == "--data" || arg == "--settings" || arg == "--script" ||
                           arg == "--rate" || arg == "--time-scale" || arg == "--peer-address" ||
                           arg == "--capture" || arg == "--playback";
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
        else if (arg == "--peer-address")
            peerAddress = value;
        else if (arg == "--capture")
            capture = value;
        else if (arg == "--playback")
            playback = value;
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
    for (std::string* path :
         {&options.pluginPath, &options.dataDir, &options.settingsFile, &capture, &playback})
        if (!path->empty())
            *path = std::filesystem::absolute(*path, ignored).string();
    if (!peerAddress.empty())
        setenv("CORVANE_PEER_ADDRESS", peerAddress.c_str(), 1);
    if (!capture.empty() || !playback.empty()) {
        setenv("CORVANE_VOICE_CAPTURE", capture.c_str(), 1);
        setenv("CORVANE_VOICE_PLAYBACK", playback.c_str(), 1);
    }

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
