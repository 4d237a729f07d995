/*
 * Moves the pilot to a controller station and lets the voice program follow. A switch tunes the
 * radio on request, then either returns TeamSpeak to UNICOM or sends the station an ATIS query. A
 * station's answer is searched for a TeamSpeak address first and for a Roger Wilco hint otherwise.
 * The two halves meet in the tuning record of atcList(): a TeamSpeak switch leaves its server
 * there, and the return to UNICOM connects to that server.
 */
#include "atc/voice_switch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "atc/atc_list.h"
#include "atc/voice_programs.h"
#include "core/console.h"
#include "core/settings.h"
#include "net/packet_record.h"
#include "net/session.h"
#include "traffic/own_aircraft.h"

namespace {

void (*tunedFrequencyHook)(double) = nullptr;

using TsrConnectFn = int (*)(const char* address);

// Longest TeamSpeak server part kept from an answer: a packet's message
// cannot be longer, and the address built from it stays bounded.
constexpr std::size_t kTeamSpeakServerMax = PacketRecord::kMaxText;

std::string upper(std::string text)
{
    // The lambda takes an unsigned char because std::toupper is undefined for a negative char,
    // which a letter outside ASCII can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The address carries the password: it is handed to the library alone,
// built in one buffer that is never moved, and wiped after the connect.
std::string teamSpeakAddress(const std::string& server, const std::string& channel)
{
    const PilotIdentity& me = pilot();
    const char* parts[] = {"teamspeak://", server.c_str(), "?nickname=", me.callsign, "?loginname=",
                           me.userId,      "?password=",   me.password,  "?channel=", channel.c_str()};
    // Summing the parts first lets reserve make room for all the appends; a buffer that grew
    // midway would leave a copy of the password in freed memory.
    std::size_t length = 0;
    for (const char* part : parts)
        length += std::strlen(part);
    std::string address;
    address.reserve(length);
    for (const char* part : parts)
        address += part;
    return address;
}

enum class TeamSpeak { NoLibrary, NoFunction, Refused, Connected };

// One connect: the library is loaded before and released after it.
TeamSpeak connectTeamSpeak(std::string address)
{
    host::Library* library = HostLoadLibrary("TSRemote");
    if (library == nullptr)
        return TeamSpeak::NoLibrary;
    TeamSpeak result = TeamSpeak::NoFunction;
    // Zero from tsrConnect counts as connected, any other value as refused. The call must come
    // before HostFreeLibrary, since the function lives in the library.
    if (void* function = HostGetLibraryFunction(library, "tsrConnect"))
        result = reinterpret_cast<TsrConnectFn>(function)(address.c_str()) == 0 ? TeamSpeak::Connected
                                                                                : TeamSpeak::Refused;
    HostFreeLibrary(library);
    std::fill(address.begin(), address.end(), '\0');
    return result;
}

int switchTeamSpeak(const std::string& message, const std::string& channel)
{
    AtcTuning& tuning = atcList().tuning;
    // The server is what precedes the first slash: A.TS.B/C gives A.TS.B. The channel joined is
    // the station's callsign, not the text after the slash. An answer with no slash, or with
    // nothing before it, changes nothing.
    const std::size_t slash = message.find('/');
    if (slash == std::string::npos || slash == 0)
        return kVoiceNotSwitched;
    const std::string server = message.substr(0, std::min(slash, kTeamSpeakServerMax));
    tuning.teamSpeakServer = server.c_str();
    switch (connectTeamSpeak(teamSpeakAddress(server, channel))) {
    case TeamSpeak::NoLibrary:
        ConsolePrint("****> Unable to load the TSRemote.DLL for TeamSpeak driving, Please check if available "
                     "in your >System32<");
        PlayMyAttention();
        return kVoiceNotSwitched;
    case TeamSpeak::NoFunction: return kVoiceNotSwitched;
    // A refused server is forgotten, so a later return to UNICOM does not try it again; the other
    // failures keep it.
    case TeamSpeak::Refused: tuning.teamSpeakServer = ""; return kVoiceNotSwitched;
    case TeamSpeak::Connected: return kTeamSpeakSwitched;
    }
    return kVoiceNotSwitched;
}

// The Roger Wilco channel of an answer: from its first "RW" on, else its
// last word, else the whole answer.
std::string rogerWilcoChannel(const std::string& message)
{
    const std::size_t rw = message.find("RW");
    if (rw != std::string::npos)
        return message.substr(rw);
    const std::size_t blank = message.rfind(' ');
    if (blank != std::string::npos)
        return message.substr(blank + 1);
    return message;
}

void askForAtis(const AtcStation& station)
{
    AtcTuning& tuning = atcList().tuning;
    PacketRecord query;
    query.setText("$CQ").addField(pilot().callsign).addField(station.callsign).addField("ATIS");
    if (!ServerSessionConnected())
        return;
    if (SendToServer(query))
        tuning.atisExpected = true;
}

} // namespace

void SetTunedFrequencyHook(void (*hook)(double))
{
    tunedFrequencyHook = hook;
}

void SwitchToStation(AtcStation* station, bool tuneRadio)
{
    if (station == nullptr)
        return;
    if (tuneRadio)
        TuneComRadio(station->frequency);
    if (std::strcmp(station->callsign, kUnicomCallsign) == 0) {
        SwitchTeamSpeakToUnicom();
    } else {
        askForAtis(*station);
        // Without a server session the switch ends here: the radio may be tuned already, but the
        // current station, the console line and the hook are left out. UNICOM needs no session and
        // goes on.
        if (!ServerSessionConnected())
            return;
    }
    atcList().tuning.currentStation = *station;
    char line[160];
    std::snprintf(line, sizeof line, "====> switched to %s on %.3f (expect ATIS)", station->callsign,
                  static_cast<double>(station->frequency));
    ConsolePrint(line);
    if (tunedFrequencyHook != nullptr)
        tunedFrequencyHook(station->frequency);
}

int SwitchVoiceFromAtisReply(const char* stationCallsign, const char* message)
{
    const std::string m = upper(message != nullptr ? message : "");
    const std::string n = upper(stationCallsign != nullptr ? stationCallsign : "");
    // An answer with ".TS." is settled here, so a failed TeamSpeak switch does not fall through to
    // Roger Wilco.
    if (m.find(".TS.") != std::string::npos)
        return switchTeamSpeak(m, n);
    // The callsign's first four characters are a hint only past the start of the answer: for
    // EDDF_TWR, "CHANNEL EDDF" has them at 8 and passes, "EDDF INFO" at 0 does not.
    const std::size_t station = n.empty() ? std::string::npos : m.find(n.substr(0, 4));
    const bool hint = m.find("VOICE") != std::string::npos || (station != std::string::npos && station > 0) ||
                      m.find("RW") != std::string::npos;
    if (!hint)
        return kVoiceNotSwitched;
    return JoinRogerWilcoChannel(rogerWilcoChannel(m).c_str()) ? kRogerWilcoStarted : kVoiceNotSwitched;
}

void SwitchTeamSpeakToUnicom()
{
    AtcTuning& tuning = atcList().tuning;
    if (tuning.teamSpeakServer.length() == 0)
        return;
    switch (connectTeamSpeak(teamSpeakAddress(tuning.teamSpeakServer.text(), "UNICOM"))) {
    case TeamSpeak::Connected: ConsolePrint("----> Switched TeamSpeak to UNICOM"); break;
    case TeamSpeak::Refused: tuning.teamSpeakServer = ""; break;
    default: break;
    }
}

bool JoinRogerWilcoChannel(const char* channel)
{
    return RunRogerWilco("/join1", channel);
}
