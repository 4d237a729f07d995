// What the test servers do in the style of network servers written
// independently of this project, which the tests turn on: such a server
//   - refuses a packet whose code it does not know (the aircraft model
//     exchange "#CV" among them) with "$ER" 4 that names no packet, sent
//     after the client's next line, and passes the packet on to nobody;
//   - greets a pilot at log-on with several private messages from
//     "SERVER", one of them empty;
//   - sends "#DP" callsign:user id to the others when a pilot logs off;
//   - answers weather requests it has no weather for, "#WX" as well as
//     "$AX", with "$ER" 9 naming the station;
//   - answers, for a controller, an ATIS request ("$CQ" ... "ATIS") with
//     "$CR" reply lines: V the voice address, T text lines, Z the
//     expected log-off time, E the end with the count of lines.
#pragma once

#include <string>
#include <vector>

namespace corvane_test {

enum class ServerStyle {
    Project,     // as the project's own servers: every packet is taken
    Independent, // as described above
};

// True for a code such a server knows: every packet of this client and of
// the network but the model exchange "#CV". "@" and "%" lines count as known.
bool IndependentServerKnows(const std::string& code);
// The refusal of an unknown packet sent by `callsign`.
std::string SyntaxErrorLine(const std::string& callsign);
// No weather for `station`, to `callsign`.
std::string NoWeatherProfileLine(const std::string& callsign, const std::string& station);
// The greeting lines for a pilot that logged on as `callsign`.
std::vector<std::string> GreetingLines(const std::string& callsign);
// "#DP" of a pilot that logged off.
std::string PilotLeftLine(const std::string& callsign, const std::string& userId);

// A controller's ATIS as such a server's controllers send it.
struct ControllerAtis {
    std::string voice;              // voice address, "" for none
    std::vector<std::string> lines; // text lines
    std::string logOffTime;         // expected log-off time "HHMMZ", "" for none
};
// The default ATIS of a controller: a voice address and two text lines.
ControllerAtis DefaultAtis(const std::string& controller);
// The "$CR" lines that answer `pilot`'s ATIS request to `controller`.
std::vector<std::string> AtisReplyLines(const std::string& controller, const std::string& pilot,
                                        const ControllerAtis& atis);

} // namespace corvane_test
