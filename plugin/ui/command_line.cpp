/*
 * Takes the line typed in the main window and runs it as a dot-command or sends it as a text
 * message. ExecuteCommandLine first settles what needs no connection: mistyped commands, .HELP and
 * an offline .MT. Other lines go through carryOut, which picks a row of kCommands or builds a
 * frequency message. The chosen function hands back an Outcome, and ExecuteCommandLine sends its
 * packet, prints its console line and clears the field.
 */
#include "ui/command_line.h"

#include <cctype>
#include <ctime>
#include <memory>
#include <string>

#include "atc/voice_programs.h"
#include "core/console.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/windows.h"
#include "net/packet_record.h"
#include "net/session.h"
#include "traffic/own_aircraft.h"
#include "weather/weather.h"

namespace {

constexpr Tag kLine = 'text';
constexpr const char* kConnectFirst = "Connect to the server first.";

// What a command does with its argument: the packet to send (none when its
// code is empty) and the console line.
struct Outcome {
    // A null pointer means that there is nothing to send.
    std::unique_ptr<PacketRecord> packet;
    std::string line;
};

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // which letters outside ASCII can have.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Commands are matched on the upper-case start of the line.
bool matches(const std::string& line, const std::string& command)
{
    // Only the line is upper-cased, so the command text passed in must be upper case already. The
    // size test comes first, so a line shorter than the command never matches.
    return line.size() >= command.size() && upper(line.substr(0, command.size())) == command;
}

// The argument runs from a fixed index to the end; empty when the line
// ends before it.
std::string argumentFrom(const std::string& line, std::size_t index)
{
    // With index 4, ".MT KSFO" gives "KSFO", while ".MT" is only three characters long and gives
    // an empty argument.
    return index < line.size() ? line.substr(index) : std::string();
}

std::unique_ptr<PacketRecord> packet(const char* code, std::initializer_list<std::string> fields)
{
    auto record = std::make_unique<PacketRecord>();
    // The own callsign is put in here as the first field, so callers list their fields from the
    // recipient on.
    record->setText(code).addField(pilot().callsign);
    for (const std::string& field : fields)
        record->addField(field.c_str());
    return record;
}

Outcome atis(const std::string& argument)
{
    return {packet("$CQ", {argument, "ATIS"}), "ATIS ON REQUEST"};
}

Outcome acars(const std::string& argument)
{
    return {packet("$AX", {"SERVER", "METAR", argument}), "ACARS ON REQUEST"};
}

Outcome ping(const std::string& argument)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The numbers are not padded: at 09:05:07 local time the last three fields are "9", "5" and
    // "7".
    return {packet("$PI", {upper(argument), std::to_string(local.tm_hour), std::to_string(local.tm_min),
                           std::to_string(local.tm_sec)}),
            "Ping Sent"};
}

Outcome joinRogerWilco(const std::string& argument)
{
    // The program is started here, before the Outcome is returned; with no packet, only the
    // console line is left for the caller to handle.
    const bool started = RunRogerWilco("/join1", argument.c_str());
    return {nullptr, started ? "RW Connecting to: " + argument : "Error activating RW"};
}

Outcome leaveRogerWilco(const std::string&)
{
    const bool started = RunRogerWilco("/leave", nullptr);
    return {nullptr, started ? "Left RW channel" : "Error deactivating RW"};
}

Outcome dropLine(const std::string&)
{
    // With neither packet nor text in the Outcome, the caller just clears the field.
    return {};
}

// Recipient, then the message after the first whitespace character.
Outcome privateMessage(const std::string& rest)
{
    std::size_t split = 0;
    // For "abc hello there" the loop stops at 3, giving recipient "abc" and message "hello there".
    // Without whitespace the whole text is the recipient and the message stays empty.
    while (split < rest.size() && !std::isspace(static_cast<unsigned char>(rest[split])))
        ++split;
    const std::string recipient = rest.substr(0, split);
    const std::string message = split < rest.size() ? rest.substr(split + 1) : std::string();
    // The packet carries the recipient as typed; only the console echo is upper-cased.
    return {packet("#TM", {recipient, message}), upper(recipient) + " <-- " + message};
}

Outcome weather(const std::string& argument)
{
    return {packet("#WX", {"SERVER", argument}), "Requested weather for " + argument};
}

Outcome metar(const std::string& argument)
{
    // One upper-case copy serves the remembered station, the packet and the console line, so the
    // three agree.
    const std::string station = upper(argument);
    SetRequestedMetarStation(station.c_str());
    return {packet("$AX", {"SERVER", "METAR", station}), "Requested METAR for " + station};
}

// Declared ahead because the table points to it while its body walks the table.
Outcome listCommands(const std::string&);

struct Command {
    const char* text;
    // Counted from the start of the line, past the character that separates command and argument.
    // ".RW " holds its blank already, so its index equals its length.
    std::size_t argumentIndex;
    Outcome (*run)(const std::string& argument);
    const char* help; // its line in the list of commands
};

// In the order of testing: ".RW " before ".RWK", ".ATC" before ".MSG",
// ".WX" and ".MT".
const Command kCommands[] = {
    {".ATIS", 6, &atis, ".ATIS STATION: ask a controller for its ATIS"},
    {".ACARS", 7, &acars, ".ACARS STATION: ask the server for a METAR"},
    {".PING", 6, &ping, ".PING CALLSIGN: ping a pilot or a station"},
    {".RW ", 4, &joinRogerWilco, ".RW CHANNEL: join a Roger Wilco channel"},
    {".RWK", 4, &leaveRogerWilco, ".RWK: leave the Roger Wilco channel"},
    {".ATC", 4, &dropLine, ".ATC: drop the line"},
    {".MSG", 5, &privateMessage, ".MSG CALLSIGN TEXT: a private message"},
    {".WX", 4, &weather, ".WX STATION: ask the server for the weather"},
    {".MT", 4, &metar, ".MT STATION: ask for a METAR (offline from the web service)"},
    {".HELP", 5, &listCommands, ".HELP: this list"},
};

Outcome listCommands(const std::string&)
{
    ConsolePrint("Commands (any other line is said on the tuned frequency):");
    for (const Command& command : kCommands)
        ConsolePrint(command.help);
    return {};
}

const Command* findCommand(const std::string& line)
{
    // The first matching row wins, which is why the order of the table matters.
    for (const Command& command : kCommands)
        if (matches(line, command.text))
            return &command;
    return nullptr;
}

// A line that begins with '.' was meant as a command; a mistyped one must
// not go out as text on the frequency, where it is read by everyone.
bool refusedAsNoCommand(const std::string& line)
{
    // The caller has already turned away empty lines, so there is a first character to test.
    if (line[0] != '.' || findCommand(line) != nullptr)
        return false;
    // Without a blank or tab, find_first_of gives npos and substr takes the whole line.
    const std::string word = line.substr(0, line.find_first_of(" \t"));
    ConsolePrint(("Not sent: " + word + " is not a command").c_str());
    listCommands(line);
    return true;
}

Outcome frequencyMessage(const std::string& line)
{
    // The recipient is "@" followed by the code of the tuned frequency, where a private message
    // has a callsign.
    return {packet("#TM", {"@" + std::string(ComFrequencyCode().text()), line}),
            std::string(pilot().callsign) + ": " + line};
}

Outcome carryOut(const std::string& line)
{
    if (const Command* command = findCommand(line))
        return command->run(argumentFrom(line, command->argumentIndex));
    // Unknown dot words were refused earlier, so a line that gets here does not begin with a dot.
    return frequencyMessage(line);
}

void clearLine()
{
    HostSetFieldText(kMainWindow, kLine, "");
    HostRefreshComponent(kMainWindow, kLine);
}

} // namespace

void ExecuteCommandLine()
{
    char buffer[PacketRecord::kTextSize] = "";
    HostGetFieldText(kMainWindow, kLine, buffer, sizeof buffer);
    const std::string line = buffer;
    // A refused line stays in the field, where it can be corrected. This comes before the
    // connection test, so a mistyped command is reported offline too.
    if (line.empty() || refusedAsNoCommand(line))
        return;
    // Handled ahead of the connection test so that the list is available offline.
    if (matches(line, ".HELP")) {
        listCommands(line);
        clearLine();
        return;
    }

    if (!ServerSessionConnected()) {
        // The one command that does work offline: the station is remembered as in metar(), but the
        // report is requested directly instead of through a server packet.
        if (matches(line, ".MT")) {
            const std::string station = upper(argumentFrom(line, 4));
            SetRequestedMetarStation(station.c_str());
            RequestMetarForStation(station.c_str());
        } else {
            ConsolePrint(kConnectFirst);
        }
        return;
    }

    Outcome outcome;
    // Building the strings and the packet allocates memory; running out of it ends this one
    // command with a notice.
    try {
        outcome = carryOut(line);
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory();
        clearLine();
        return;
    }
    // Commands without a packet, such as .RW, skip this block.
    if (outcome.packet) {
        if (!ServerSessionExists())
            ConsolePrint(kConnectFirst);
        else if (ServerSessionConnected())
            SendToServer(*outcome.packet);
    }
    if (!outcome.line.empty())
        ConsolePrint(outcome.line.c_str());
    clearLine();
}
