// The command language of corvane-host: one command per line, found in
// the table of commands, which also makes the help text.
#include "host/help_text.h"
#include "host/ini_file.h"
#include "host/script_call.h"
#include "platform/registry/registry.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace host {
namespace script {

bool parseInteger(const std::string& s, long long& value)
{
    // Needed because strtoll would read an empty string as 0 with nothing left over, and the test
    // at the end would accept it.
    if (s.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    // Decimal, or hexadecimal after "0x" (a leading 0 does not mean octal).
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // "010" gives 10 and "0x1F" gives 31. A sign before the prefix is not recognised as
    // hexadecimal: "-0x10" is read as decimal, stops at the 'x' and is refused.
    value = std::strtoll(s.c_str(), &end, hex ? 16 : 10);
    return *end == '\0' && errno == 0;
}

bool parseSeconds(const std::string& s, double& value)
{
    char* end = nullptr;
    // Written even when the text is then refused, so a caller with a default has to put it back,
    // as doExpect does.
    value = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0' && std::isfinite(value) && value >= 0 && value <= 1e6;
}

std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

namespace {

bool doMenu(Call& x)
{
    // Arguments are checked before the host is called, so a refused line changes nothing.
    if (!x.noMore())
        return false;
    x.host.chooseMenuItem();
    return true;
}

bool doKey(Call& x)
{
    long long code, mods;
    // The readers share one cursor, so they must run in the order the words are typed. The first
    // to fail stops the chain and its message is the one reported.
    if (!x.integer("CODE", code) || !x.integer("MODS", mods) || !x.noMore())
        return false;
    x.host.pressKey(static_cast<int>(code), static_cast<int>(mods));
    return true;
}

bool doRun(Call& x)
{
    std::string s;
    double seconds;
    if (!x.words.next(s) || !parseSeconds(s, seconds) || !x.noMore()) {
        // Replaces whatever noMore() wrote, so a bad number and a surplus word get the same
        // message.
        x.error = "run: SECONDS must be a number of seconds";
        return false;
    }
    x.host.runFor(seconds);
    return true;
}

bool doExpect(Call& x)
{
    double seconds = 10;
    // Takes the line as it stands, so the expression may hold blanks, and a '#' in it belongs to
    // the expression and starts no comment.
    std::string pattern = x.words.rest();
    // A leading number followed by more text is the time-out.
    const auto blank = pattern.find_first_of(" \t");
    // "expect 5 voice: ok" waits up to 5 seconds for "voice: ok". "expect 42" has no blank after
    // the number, so 42 is the expression and the time stays 10. In "expect status: connected" the
    // attempt to read "status:" as a number has put 0 into `seconds`, which is why the other
    // branch sets 10 again.
    if (blank != std::string::npos && parseSeconds(pattern.substr(0, blank), seconds))
        pattern = Words(pattern.substr(blank)).rest();
    else
        seconds = 10;
    if (pattern.empty()) {
        x.error = "expect: REGEX is missing";
        return false;
    }
    if (!x.host.waitForOutput(pattern, seconds)) {
        // A failed expectation ends the whole run, not just this command: the program loop sees
        // the request before its next frame and returns this exit code.
        x.d.exitCode = 1;
        x.d.exitRequested = true;
        std::ostringstream s;
        s << "expect: no line matched " << quoted(pattern) << " within " << seconds << " s";
        x.error = s.str();
        return false;
    }
    return true;
}

bool doSettings(Call& x)
{
    if (!x.noMore())
        return false;
    struct stat st;
    // Only asks whether the file can be found; a missing one is an ordinary answer and not a
    // refusal.
    if (stat(x.host.settingsPath().c_str(), &st) != 0) {
        x.host.print("settings: " + x.host.settingsPath() + " (no file yet: nothing has been saved)");
        return true;
    }
    x.host.print("settings: " + x.host.settingsPath());
    // Split so that each line is printed as an output line of its own, with the prefix.
    std::istringstream text(x.host.settingsText());
    for (std::string line; std::getline(text, line);)
        x.host.print("settings:   " + line);
    return true;
}

bool doTime(Call& x)
{
    std::string when;
    if (!x.words.next(when) || !x.noMore()) {
        x.error = "time: give HH:MM[:SS] or local";
        return false;
    }
    int h = 0, m = 0, s = 0;
    // Catches text after the time, since a trailing character raises the count sscanf returns.
    // "14:05" gives 2 in the first scan and 2 in the second, so it means 14:05:00. "14:05:30x"
    // gives 4 and then 3, and is refused. "24:00" scans well but fails the range of the hours.
    char extra;
    if (when == "local") {
        x.host.useLocalTime();
    } else if ((std::sscanf(when.c_str(), "%d:%d:%d%c", &h, &m, &s, &extra) == 3 ||
                (s = 0, std::sscanf(when.c_str(), "%d:%d%c", &h, &m, &extra) == 2)) &&
               h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60) {
        x.host.setTimeOfDay(h, m, s);
    } else {
        x.error = "time: give HH:MM[:SS] or local, not " + quoted(when);
        return false;
    }
    return true;
}

bool doSetPosition(Call& x)
{
    double lat, lon, alt;
    if (!x.real("LAT", lat) || !x.real("LON", lon) || !x.real("ALT_FT", alt) || !x.noMore())
        return false;
    // LON may be written either way round: 358 and -2 both pass, and each is handed on as typed.
    // Call::real() has already refused NaN, which would slip through these comparisons.
    if (lat < -90 || lat > 90 || lon < -180 || lon > 360) {
        x.error = "set-position: LAT must be within -90..90 and LON within -180..360 degrees";
        return false;
    }
    x.host.setUserPosition(lat, lon, alt);
    return true;
}

bool doSetHeading(Call& x)
{
    double heading;
    if (!x.real("DEG", heading) || !x.noMore())
        return false;
    x.host.setUserHeading(heading);
    return true;
}

bool doSetSpeed(Call& x)
{
    double knots, vertical = 0;
    if (!x.real("KNOTS", knots))
        return false;
    // atEnd() is asked first because real() treats a missing word as an error. It also stops at a
    // comment, so "set-speed 120 # level" leaves the vertical speed at 0.
    if (!x.words.atEnd() && !x.real("VERTICAL_FT_PER_MIN", vertical))
        return false;
    if (!x.noMore())
        return false;
    x.host.setUserSpeed(knots, vertical);
    return true;
}

bool doSetCom1(Call& x)
{
    double mhz;
    if (!x.real("MHZ", mhz) || !x.noMore())
        return false;
    x.host.setCom1(mhz);
    return true;
}

bool doSetTransponder(Call& x)
{
    long long mode, reply = 0;
    // Read as a real number, unlike the mode and the reply, which must be integers.
    double code;
    if (!x.integer("MODE", mode) || !x.real("CODE", code))
        return false;
    // The reply may be left out, as the vertical speed may in set-speed, and is then 0.
    if (!x.words.atEnd() && !x.integer("REPLY", reply))
        return false;
    if (!x.noMore())
        return false;
    x.host.setTransponder(static_cast<int>(mode), code, static_cast<int>(reply));
    return true;
}

bool doIdent(Call& x)
{
    if (!x.noMore())
        return false;
    x.host.identTransponder();
    return true;
}

bool doStatus(Call& x)
{
    if (!x.noMore())
        return false;
    for (const std::string& line : statusLines(x.host))
        x.host.print(line);
    return true;
}

bool doObjects(Call& x)
{
    if (!x.noMore())
        return false;
    for (const HostObject& o : x.host.hostObjects())
        x.host.print(objectLine(o));
    return true;
}

bool doWeather(Call& x)
{
    if (!x.noMore())
        return false;
    x.host.print("weather: " + weatherText(x.host.weather()));
    x.host.print("winds: " + windsText(x.host.windLayers()));
    // There may be no link to another simulator; then only the host's own two lines are printed.
    if (const WorldLink* link = x.host.worldLink())
        for (const std::string& line : link->weatherLines())
            x.host.print(line);
    return true;
}

bool doLoadFlightPlan(Call& x)
{
    // The rest of the line is the name, so a path may hold blanks without quotes, and a '#' is
    // part of it.
    const std::string file = x.words.rest();
    if (file.empty()) {
        x.error = "load-flightplan: FILE is missing";
        return false;
    }
    std::string fault;
    if (!x.host.loadFlightPlan(file, fault)) {
        x.error = "load-flightplan: " + fault + " (the plan is unchanged)";
        return false;
    }
    // The summary is made from the plan the host now holds, so it shows what the load resulted in;
    // an empty departure or destination prints as "-".
    const HostFlightPlan plan = x.host.flightPlan();
    x.host.print("flightplan: " + (plan.departure.empty() ? "-" : plan.departure) + " to " +
                 (plan.destination.empty() ? "-" : plan.destination) + ", " +
                 std::to_string(plan.waypoints.size()) + " waypoints");
    return true;
}

bool doSetRegistry(Call& x)
{
    const std::string rest = x.words.rest();
    // Splits at the first '=', so the value may hold others: "HKEY_LOCAL_MACHINE\A = x=y" sets A
    // to "x=y". Passing each side through Words::rest() trims the blanks around it. Nothing after
    // the '=' sets an empty value.
    const auto eq = rest.find('=');
    const std::string key = Words(rest.substr(0, eq == std::string::npos ? 0 : eq)).rest();
    const std::string value = eq == std::string::npos ? std::string() : Words(rest.substr(eq + 1)).rest();
    static const char kRoot[] = "HKEY_LOCAL_MACHINE\\";
    // sizeof counts the terminating null, hence the - 1: the root is 19 characters. A key that is
    // the root alone is refused, because nothing would be left to name.
    if (eq == std::string::npos || key.compare(0, sizeof kRoot - 1, kRoot) != 0 ||
        key.size() == sizeof kRoot - 1) {
        x.error = "set-registry: give HKEY_LOCAL_MACHINE\\KEY = VALUE";
        return false;
    }
    // The root is passed as a handle and the key without it; the null pointer in place of a value
    // name selects the key's default value.
    if (platform::registry::setValue(platform::registry::kLocalMachine, key.c_str() + sizeof kRoot - 1,
                                     nullptr, value.c_str()) != platform::registry::kSuccess) {
        x.error = "set-registry: cannot write " + platform::registry::filePath();
        return false;
    }
    return true;
}

bool doTeamSpeak(Call& x)
{
    std::string word;
    TeamSpeakMode mode;
    if (!x.words.next(word) || !x.noMore() || !teamSpeakModeFromText(word, mode)) {
        // Keeps the message of noMore() when there is a surplus word; a missing or unknown mode
        // has left `error` empty and gets this one. That relies on `error` being empty when the
        // command starts, which the program loops see to with a fresh string per command.
        if (x.error.empty())
            x.error = "teamspeak: give accept, refuse or missing";
        return false;
    }
    x.host.setTeamSpeakMode(mode);
    return true;
}

bool doHelp(Call& x)
{
    if (!x.noMore())
        return false;
    // Goes through print() line by line, so the help counts as ordinary output lines.
    std::istringstream text(scriptCommandHelp());
    for (std::string line; std::getline(text, line);)
        x.host.print(line);
    return true;
}

bool doFrameStats(Call& x)
{
    std::string word;
    // Whether there was a word decides between the two uses; the test below then insists that the
    // word is "reset".
    const bool reset = x.words.next(word);
    if ((reset && word != "reset") || !x.noMore()) {
        x.error = "frame-stats: the only argument is reset";
        return false;
    }
    FrameStats* stats = x.d.frameStats.get();
    // Running without statistics is answered with a line of output and still counts as success.
    if (stats == nullptr)
        x.d.print("host: frame stats are kept only with --frame-stats FILE");
    else if (reset)
        stats->reset();
    else
        x.d.print("host: frame stats: " + stats->summary());
    return true;
}

bool doQuit(Call& x)
{
    if (!x.noMore())
        return false;
    // Only raises the flag; the program loop tests it before the next frame and leaves from there.
    x.d.exitRequested = true;
    return true;
}

// The commands: the dispatcher and the help text are both made from these
// rows. A help text's further lines continue below its first.

struct Command {
    // Compared whole with the first word of the line, upper and lower case being different.
    const char* name;
    // Shown in the help only. The action reads its own arguments, so a change to one has to be
    // made in the other too.
    const char* arguments;
    const char* help;
    // False means refused, with the reason in Call::error.
    bool (*action)(Call&);
};

// The help lists the commands in this order. Two names may share an action, as enter and click do;
// Call::command still holds the name that was typed.
const Command kCommands[] = {
    {"menu", "", "choose the plug-in's item of the plug-in menu", doMenu},
    {"key", "CODE MODS", "press a key (e.g. key 68 3)", doKey},
    {"event", "WIN COMP EVENT DATA", "report a raw event; DATA is a tag or a number", doEvent},
    {"set-text", "WIN COMP TEXT...", "put text into a field (no event)", doSetText},
    {"enter", "WIN COMP", "press Enter in a field (event 'tent')", doPress},
    {"click", "WIN COMP", "press a button (event 'actn')", doPress},
    {"check", "WIN COMP 0|1", "set a checkbox or radio button ('chek'/'uchk')", doCheck},
    {"set-value", "WIN COMP N", "set a value control and the label it shows ('valu')", doSetValue},
    {"choose", "WIN COMP ITEM",
     "choose a menu or popup item by tag or index\n('slct' with the item's tag as data)", doChoose},
    {"select", "WIN COMP ROW", "select a list row (-1: none; no event)", doSelect},
    {"close", "WIN", "the close box: event 'clos' on 'clos', then close", doClose},
    {"run", "SECONDS", "let frames run", doRun},
    {"expect", "[SECONDS] REGEX",
     "run frames until an output line printed after the\nlast match matches REGEX; after SECONDS "
     "(default\n10) "
     "stop with exit code 1",
     doExpect},
    {"show", "WIN", "print every component of a window", doShow},
    {"settings", "", "print the settings file", doSettings},
    {"time", "HH:MM[:SS] | local", "the time of day the host reports", doTime},
    {"set-position", "LAT LON ALT_FT", "place the pilot's aircraft (degrees, east and\nnorth positive; feet)",
     doSetPosition},
    {"set-heading", "DEG", "its heading (true, degrees)", doSetHeading},
    {"set-speed", "KNOTS [VERTICAL_FT_PER_MIN]",
     "its ground speed and vertical speed; the aircraft\nflies every frame by them", doSetSpeed},
    {"set-com1", "MHZ", "tune COM 1", doSetCom1},
    {"set-transponder", "MODE CODE [REPLY]",
     "the transponder's mode value (0 off, 5 mode A,\n6 mode C, others standby), code and reply value",
     doSetTransponder},
    {"ident", "", "press the transponder's ident button (a reply for\n18 seconds)", doIdent},
    {"status", "",
     "print the link to the network server (\"status: not\nconnected\", \"status: connected to ADDRESS "
     "as\nCALLSIGN "
     "since TIME\", ...) and the transponder",
     doStatus},
    {"objects", "", "print one \"object: ...\" line per host object:\nnames, model file, position",
     doObjects},
    {"weather", "",
     "print the weather the host uses (\"weather: ...\"),\nits winds aloft (\"winds: ...\") and, "
     "with\n--flightgear, FlightGear's (\"flightgear: ...\")",
     doWeather},
    {"load-flightplan", "FILE", "the host's own flight plan (format in\ndata/README.md)", doLoadFlightPlan},
    {"set-registry", "HKEY_LOCAL_MACHINE\\KEY = VALUE", "set a key's default value in the registry file",
     doSetRegistry},
    {"teamspeak", "accept|refuse|missing", "what the TeamSpeak library does with a connect", doTeamSpeak},
    {"frame-stats", "[reset]", "print the frame statistics so far (with\n--frame-stats FILE), or forget them",
     doFrameStats},
    {"help", "", "list these commands", doHelp},
    {"quit", "", "unload the plug-in and stop", doQuit},
};

} // namespace
} // namespace script

using script::Call;
using script::Command;
using script::kCommands;
using script::quoted;
using script::Words;

std::string scriptCommandHelp()
{
    // Help texts start in this column.
    constexpr std::size_t kHelpColumn = 29;
    std::string text;
    // The blank after the name is added only when arguments follow it.
    for (const Command& c : kCommands)
        text += helpEntry(std::string("  ") + c.name + (c.arguments[0] ? " " : "") + c.arguments, c.help,
                          kHelpColumn);
    return text;
}

bool StandInHost::execute(const std::string& commandLine, std::string& error)
{
    Words words(commandLine);
    std::string command;
    // Blank lines and comment lines succeed without doing anything, so scripts may hold both. A
    // word from next() has at least one character, so looking at the first is always valid.
    if (!words.next(command) || command[0] == '#')
        return true;
    for (const Command& c : kCommands)
        if (command == c.name) {
            // Holds references to the locals above and to the caller's `error`, so an action must
            // not keep it beyond its return. The cursor in `words` already stands after the name,
            // and the action's first read gets the first argument.
            Call call{*this, *impl_, words, command, error};
            return c.action(call);
        }
    // Reached only when no row matched; the program loops print this text after "host: " and carry
    // on with the next command.
    error = "unknown command " + quoted(command) + " (see corvane-host --help)";
    return false;
}

} // namespace host
