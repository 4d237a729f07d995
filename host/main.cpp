// corvane-host: loads the plug-in and runs it like the simulator would,
// driven by commands from a script or from standard input.
#include "host/flightgear/bridge.h"
#include "host/program_options.h"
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

const char* kCommandsHead = R"(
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

// The data folder and the script must be there; false after a line on
// standard error.
bool checkFiles(const host::ProgramOptions& o, std::ifstream& scriptFile)
{
    struct stat st;
    if (!o.host.dataDir.empty() && (stat(o.host.dataDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        std::cerr << "corvane-host: the data folder " << o.host.dataDir << " does not exist\n";
        return false;
    }
    if (o.script.empty())
        return true;
    scriptFile.open(o.script);
    if (!scriptFile) {
        std::cerr << "corvane-host: cannot read the script " << o.script << ": " << std::strerror(errno)
                  << "\n";
        return false;
    }
    return true;
}

// Relative names keep their meaning after the move into the work folder;
// the peer address and the sound files go to the platform by environment.
void preparePlatform(host::ProgramOptions& o)
{
    std::error_code ignored;
    for (std::string* path :
         {&o.host.pluginPath, &o.host.dataDir, &o.host.settingsFile, &o.host.workDir, &o.host.libraryDir,
          &o.host.registryFile, &o.host.frameStatsFile, &o.capture, &o.playback})
        if (!path->empty())
            *path = std::filesystem::absolute(*path, ignored).string();
    if (!o.peerAddress.empty())
        setenv("CORVANE_PEER_ADDRESS", o.peerAddress.c_str(), 1);
    if (!o.capture.empty() || !o.playback.empty()) {
        setenv("CORVANE_VOICE_CAPTURE", o.capture.c_str(), 1);
        setenv("CORVANE_VOICE_PLAYBACK", o.playback.c_str(), 1);
    }
}

// Enters the work folder, loads the plug-in and runs the --command lines;
// false after a "host: ..." line.
bool start(host::StandInHost& h, const host::ProgramOptions& o)
{
    struct stat st;
    std::string error;
    if (stat(h.settingsPath().c_str(), &st) != 0 && errno == ENOENT)
        h.print("host: settings file " + h.settingsPath() +
                " does not exist yet: a new one is made when a setting is first written");
    if (!h.enterWorkDir(error) || !h.load(error)) {
        h.print("host: " + error);
        return false;
    }
    for (const std::string& line : o.firstCommands)
        if (!h.execute(line, error)) {
            h.print("host: --command " + line + ": " + error);
            h.quit();
            return false;
        }
    return true;
}

// The FlightGear link, with --flightgear; null without it, and after a
// "host: ..." line when it cannot start (the plug-in is then unloaded).
bool startFlightGear(host::StandInHost& h, host::ProgramOptions& o,
                     std::unique_ptr<host::flightgear::Bridge>& bridge)
{
    if (o.flightGear.empty())
        return true;
    o.bridge.address = o.flightGear;
    bridge = std::make_unique<host::flightgear::Bridge>(h, o.bridge);
    std::string error;
    if (!bridge->start(error)) {
        h.print("host: " + error);
        h.quit();
        return false;
    }
    h.setWorldLink(bridge.get());
    return true;
}

// The browser view, with --ui; false after a "host: ..." line.
bool startBrowserView(host::StandInHost& h, int port, std::unique_ptr<host::WebUi>& ui,
                      std::unique_ptr<host::WebServer>& server)
{
    if (port < 0)
        return true;
    ui = std::make_unique<host::WebUi>(h, h.dataDir() + "/ui", host::hostMapSources(h));
    server = std::make_unique<host::WebServer>(*ui);
    std::string error;
    if (!server->start(port, error)) {
        h.print("host: " + error);
        return false;
    }
    h.print("host: the browser view is at http://127.0.0.1:" + std::to_string(server->port()) + "/");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    host::ProgramOptions options;
    std::string error;
    if (!host::parseProgramOptions(argc, argv, options, error)) {
        std::cerr << "corvane-host: " << error << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << host::programOptionsHelp() << kCommandsHead << host::scriptCommandHelp() << kNotes;
        return 0;
    }
    std::ifstream scriptFile;
    if (!checkFiles(options, scriptFile))
        return 2;
    preparePlatform(options);

    host::StandInHost h(options.host);
    std::unique_ptr<host::flightgear::Bridge> bridge;
    if (!start(h, options) || !startFlightGear(h, options, bridge))
        return 2;
    g_host = &h;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    std::unique_ptr<host::WebUi> ui;
    std::unique_ptr<host::WebServer> server;
    if (!startBrowserView(h, options.uiPort, ui, server))
        return 2;
    // With the browser view the page drives the host: the end of the typed
    // input does not end it (Ctrl-C or "quit" does).
    const int code = options.script.empty() ? h.runInteractive(0, options.uiPort >= 0) : h.run(scriptFile);
    if (h.interrupted())
        h.print("host: interrupted");
    server.reset();
    ui.reset();
    h.setWorldLink(nullptr);
    bridge.reset();
    h.quit();
    return h.interrupted() ? 130 : code;
}
