/*
 * Builds the reply lines of the independent server style from callsigns and texts. It keeps no
 * state and sends nothing, and the lines come back without line ends, which are left to the
 * sender. DefaultAtis supplies the content that AtisReplyLines turns into a reply.
 */
#include "support/independent_server.h"

#include <algorithm>
#include <cctype>

namespace corvane_test {

namespace {

const char* const kKnownCodes[] = {
    "#AP", "#AA", "#TM", "#DA", "#DP", "#WX", "#WD", "#CD", "#DL", "#TD",
    "#SB", "$AX", "$AR", "$ER", "$PI", "$PO", "$CQ", "$CR", "$FP", "$!!",
};

} // namespace

bool IndependentServerKnows(const std::string& code)
{
    if (code == "@" || code == "%")
        return true;
    // Compares text, not pointers, because `code` is a std::string; case counts.
    return std::find(std::begin(kKnownCodes), std::end(kKnownCodes), code) != std::end(kKnownCodes);
}

std::string SyntaxErrorLine(const std::string& callsign)
{
    // The empty field between the two colons is where the 009 line names its station.
    return "$ERserver:" + callsign + ":004::Syntax error";
}

std::string NoWeatherProfileLine(const std::string& callsign, const std::string& station)
{
    return "$ERserver:" + callsign + ":009:" + station + ":No such weather profile";
}

std::vector<std::string> GreetingLines(const std::string& callsign)
{
    const std::string to = "#TMSERVER:" + callsign + ":";
    // The bare prefix is the empty message. The rules line has colons inside its text, so a reader
    // must not split there.
    return {to + "Welcome to the test network, " + callsign, to,
            to + "Rules: be kind to each other: no nonsense on frequency", to + "Have a good flight"};
}

std::string PilotLeftLine(const std::string& callsign, const std::string& userId)
{
    return "#DP" + callsign + ":" + userId;
}

ControllerAtis DefaultAtis(const std::string& controller)
{
    std::string lower = controller;
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return {"voice.example.org/" + lower,
            {controller + " information ALPHA", "Runway 27R in use: expect ILS approach"},
            "2200Z"};
}

std::vector<std::string> AtisReplyLines(const std::string& controller, const std::string& pilot,
                                        const ControllerAtis& atis)
{
    const std::string to = "$CR" + controller + ":" + pilot + ":ATIS:";
    std::vector<std::string> lines;
    if (!atis.voice.empty())
        lines.push_back(to + "V:" + atis.voice);
    for (const std::string& text : atis.lines)
        lines.push_back(to + "T:" + text);
    if (!atis.logOffTime.empty())
        lines.push_back(to + "Z:" + atis.logOffTime);
    // The count includes this line itself: a voice line, two text lines and a log-off time make
    // four, so it reads "E:5".
    lines.push_back(to + "E:" + std::to_string(lines.size() + 1));
    return lines;
}

} // namespace corvane_test
