// corvane-host: loads the plug-in and runs it like the simulator would,
// driven by commands from a script or from standard input.
#include "host/flightgear/bridge.h"
#include "host/stand_in_host.h"
#include "host/web_server.h"
#include "host/web_ui.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* kUsage =
    R"(usage: corvane-host [--plugin PATH] [--data DIR] [--settings FILE] [--work DIR] [--script FILE]
                    [--rate HZ] [--time-scale X] [--libraries DIR] [--registry FILE]
                    [--teamspeak accept|refuse|missing] [--ui [PORT]] [--command LINE]...
                    [--frame-stats FILE] [--flightgear ADDRESS [--fg-telnet PORT]
                    [--fg-mp-in PORT] [--fg-mp-out PORT]]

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
  --work DIR       the folder the program works in (default:
                   $XDG_STATE_HOME/corvane-host, or
                   ~/.local/state/corvane-host); the plug-in writes its
                   METAR file into METAR/ there
  --script FILE    read the commands from FILE
  --command LINE   run this command once the plug-in is loaded, before the
                   script or the terminal (may be given more than once,
                   e.g. --command "set-position 49.0097 2.5479 392")
  --rate HZ        frames per second (default 30)
  --time-scale X   simulated seconds per real second (default 1), so that
                   the plug-in's timers run X times faster
  --libraries DIR  where libraries the plug-in loads by name are looked
                   for, and only there (default: lib/ next to this program,
                   else the build's); TSRemote.so is the TeamSpeak library
  --registry FILE  the registry file (default:
                   $XDG_CONFIG_HOME/corvane/registry.txt, or
                   ~/.config/corvane/registry.txt)
  --teamspeak accept|refuse|missing
                   what the TeamSpeak library does with a connect (default
                   accept); each address is shown as "voice: teamspeak ..."
                   with its password as ****
  --ui [PORT]      also serve the browser view on http://127.0.0.1:PORT/
                   (default 8809): every open window, a map and the
                   console; the page's clicks and typing are queued to the
                   frame loop as the commands below
  --peer-address ADDR|any
                   the address the peer session binds and searches from
                   (default 127.0.0.1, so that a search never leaves the
                   machine); "any" for every network of the machine
  --capture FILE.wav   peer voice speaks this WAV file (looping)
  --playback FILE.wav  peer voice writes what it hears to this WAV file;
                   with either of the two, the other device is missing
                   unless it is given too
  --frame-stats FILE
                   time every idle callback and, apart, the host
                   operations it calls; at exit write the median, p90,
                   p99 and worst of each, the resident size and every
                   frame's figures to FILE
  --flightgear ADDRESS
                   follow FlightGear at ADDRESS (IPv4) and show the
                   plug-in's aircraft and weather in it; FlightGear runs
                   with --telnet=5401 --multiplay=in,10,ADDRESS,5000
                   --multiplay=out,10,THIS-MACHINE,5001, as
                   scripts/flightgear.sh starts it
  --fg-telnet PORT, --fg-mp-in PORT, --fg-mp-out PORT
                   those three ports (default 5401, 5000, 5001)
  --help           show this text

Commands (TAG: exactly four characters, e.g. cvMN or mp__; write a tag with
blanks in single quotes: ' int'):
)";

const char* kNotes = R"(
The program works in its work folder, as the simulator works in its own:
it makes the folder with METAR/ in it and links the data folder's files
into it, so the plug-in finds its model table CSL_ICAO.csv there by name.
Ctrl-C unloads the plug-in (its exit entry point runs) and stops, with
exit code 130.

A line beginning with # is a comment; so is a # after a blank, except in
set-text and expect, which take the rest of the line as it stands.

Output lines: "console: TEXT" (the console list), "notice: TEXT",
"alert: TEXT", "sound: FILE", "window: open TAG", "window: close TAG",
"weather: ..." (a METAR file loaded), "winds: ..." (winds aloft set),
"voice: teamspeak ADDRESS", "voice: started PROGRAM ARG...",
"host: ..." (the host's own messages). Exit code: 0, 1 after a failed
expect, 2 when the plug-in cannot be loaded or the options are wrong.
)";

host::StandInHost* g_host = nullptr;

// Ctrl-C: the command loop ends, then the plug-in is unloaded as by quit.
void onInterrupt(int)
{
    if (g_host)
        g_host->interrupt();
}

} // namespace

int main(int argc, char** argv)
{
    host::HostOptions options;
    std::string script;
    std::vector<std::string> firstCommands;
    int uiPort = -1;
    // The machine's network and sound as the plug-in's platform sees them.
    std::string peerAddress, capture, playback;
    std::string flightGear;
    host::flightgear::BridgeOptions bridgeOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << host::scriptCommandHelp() << kNotes;
            return 0;
        }
        if (arg == "--ui") {
            uiPort = host::WebServer::kDefaultPort;
            if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
                char* end = nullptr;
                const long port = std::strtol(argv[++i], &end, 10);
                if (*end != '\0' || port < 1 || port > 65535) {
                    std::cerr << "corvane-host: --ui needs a port from 1 to 65535\n";
                    return 2;
                }
                uiPort = static_cast<int>(port);
            }
            continue;
        }
        const bool known = arg == "--plugin" || arg == "--data" || arg == "--settings" || arg == "--script" ||
                           arg == "--rate" || arg == "--time-scale" || arg == "--work" ||
                           arg == "--libraries" || arg == "--registry" || arg == "--teamspeak" ||
                           arg == "--peer-address" || arg == "--capture" || arg == "--playback" ||
                           arg == "--command" || arg == "--frame-stats" || arg == "--flightgear" ||
                           arg == "--fg-telnet" || arg == "--fg-mp-in" || arg == "--fg-mp-out";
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
        else if (arg == "--command")
            firstCommands.push_back(value);
        else if (arg == "--work")
            options.workDir = value;
        else if (arg == "--libraries")
            options.libraryDir = value;
        else if (arg == "--registry")
            options.registryFile = value;
        else if (arg == "--teamspeak") {
            if (value == "accept")
                options.teamSpeak = host::TeamSpeakMode::Accept;
            else if (value == "refuse")
                options.teamSpeak = host::TeamSpeakMode::Refuse;
            else if (value == "missing")
                options.teamSpeak = host::TeamSpeakMode::Missing;
            else {
                std::cerr << "corvane-host: --teamspeak takes accept, refuse or missing\n";
                return 2;
            }
        } else if (arg == "--peer-address")
            peerAddress = value;
        else if (arg == "--capture")
            capture = value;
        else if (arg == "--playback")
            playback = value;
        else if (arg == "--frame-stats")
            options.frameStatsFile = value;
        else if (arg == "--flightgear")
            flightGear = value;
        else if (arg.compare(0, 5, "--fg-") == 0) {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 1 || port > 65535) {
                std::cerr << "corvane-host: " << arg << " needs a port from 1 to 65535\n";
                return 2;
            }
            (arg == "--fg-telnet"  ? bridgeOptions.propertyPort
             : arg == "--fg-mp-in" ? bridgeOptions.multiplayerIn
                                   : bridgeOptions.multiplayerOut) = static_cast<int>(port);
        } else if (arg == "--time-scale") {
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
         {&options.pluginPath, &options.dataDir, &options.settingsFile, &options.workDir, &options.libraryDir,
          &options.registryFile, &options.frameStatsFile, &capture, &playback})
        if (!path->empty())
            *path = std::filesystem::absolute(*path, ignored).string();
    if (!peerAddress.empty())
        setenv("CORVANE_PEER_ADDRESS", peerAddress.c_str(), 1);
    if (!capture.empty() || !playback.empty()) {
        setenv("CORVANE_VOICE_CAPTURE", capture.c_str(), 1);
        setenv("CORVANE_VOICE_PLAYBACK", playback.c_str(), 1);
    }

    host::StandInHost h(options);
    std::string error;
    if (stat(h.settingsPath().c_str(), &st) != 0 && errno == ENOENT)
        h.print("host: settings file " + h.settingsPath() +
                " does not exist yet: a new one is made when a setting is first written");
    if (!h.enterWorkDir(error)) {
        h.print("host: " + error);
        return 2;
    }
    if (!h.load(error)) {
        h.print("host: " + error);
        return 2;
    }
    for (const std::string& line : firstCommands)
        if (!h.execute(line, error)) {
            h.print("host: --command " + line + ": " + error);
            h.quit();
            return 2;
        }
    std::unique_ptr<host::flightgear::Bridge> bridge;
    if (!flightGear.empty()) {
        bridgeOptions.address = flightGear;
        bridge = std::make_unique<host::flightgear::Bridge>(h, bridgeOptions);
        if (!bridge->start(error)) {
            h.print("host: " + error);
            h.quit();
            return 2;
        }
        h.setWorldLink(bridge.get());
    }
    g_host = &h;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    std::unique_ptr<host::WebUi> ui;
    std::unique_ptr<host::WebServer> server;
    if (uiPort >= 0) {
        ui = std::make_unique<host::WebUi>(h, h.dataDir() + "/ui", host::hostMapSources(h));
        server = std::make_unique<host::WebServer>(*ui);
        if (!server->start(uiPort, error)) {
            h.print("host: " + error);
            return 2;
        }
        h.print("host: the browser view is at http://127.0.0.1:" + std::to_string(server->port()) + "/");
    }
    // With the browser view the page drives the host: the end of the typed
    // input does not end it (Ctrl-C or "quit" does).
    const int code = script.empty() ? h.runInteractive(0, uiPort >= 0) : h.run(scriptFile);
    if (h.interrupted())
        h.print("host: interrupted");
    server.reset();
    ui.reset();
    h.setWorldLink(nullptr);
    bridge.reset();
    h.quit();
    return h.interrupted() ? 130 : code;
}
