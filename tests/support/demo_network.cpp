/*
 * Populates a test server with two controllers and the demo's flights. Two paths run side by side:
 * the server passes each line to answer, which hands it to the controllers and pilots it addresses
 * and returns their replies, while a thread in run moves the flights and sends positions on a
 * timetable. Both use the same controllers and flights without a lock. This works because the
 * controllers stay fixed after construction and answers read only callsign, type and engine class,
 * which moving a flight does not change.
 */
#include "support/demo_network.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "support/packet_text.h"

namespace corvane_test {

namespace {

std::string upper(std::string text)
{
    // The character is taken as unsigned because toupper is undefined for negative values, which
    // bytes above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// A controller's reply to a chat line, by the words it holds.
std::string chatReply(const DemoController& c, const std::string& pilot, const std::string& text)
{
    // Words match anywhere, in either case, and the first match wins, so the order of the tests
    // matters: "landing information" gets the ATIS, not a landing clearance.
    const std::string said = upper(text);
    if (contains(said, "ATIS") || contains(said, "INFORMATION"))
        return c.atis;
    if (contains(said, "LAND"))
        return pilot + ", wind 260 degrees 8 knots, runway 27R cleared to land";
    if (contains(said, "TAKE") || contains(said, "DEPART"))
        return pilot + ", line up runway 27L, wind 260 degrees 8 knots, cleared for take-off";
    if (contains(said, "TAXI"))
        return pilot + ", taxi to holding point runway 27L via the parallel taxiway";
    if (contains(said, "RADIO CHECK"))
        return pilot + ", " + c.name + ", reading you five";
    return pilot + ", " + c.name + ", roger";
}

} // namespace

DemoNetwork::DemoNetwork(TestServer& server, DemoOptions options)
    : server_(server), options_(std::move(options)), flights_(DemoFlight::demoFlights(options_.airport))
{
    const std::string& icao = options_.airport.icao;
    // The voice room names use the code in lower case: LFPG becomes lfpg_twr.
    std::string lowerIcao = icao;
    std::transform(lowerIcao.begin(), lowerIcao.end(), lowerIcao.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    controllers_ = {
        {icao + "_TWR", "19250", 4, "Tower", "voice.ts.localhost/" + lowerIcao + "_twr",
         "Tower information K, runways 27R and 26L in use, wind 260 degrees 8 knots, QNH 1018"},
        {icao + "_APP", "21150", 5, "Approach", "Voice room 127.0.0.1/" + lowerIcao + "_app",
         "Approach, expect ILS approach runway 27R or 26L, transition level 50"},
    };
    for (const DemoController& c : controllers_)
        server_.addController(c.callsign, c.name);
    server_.setWeather(WeatherTable::demo());
    // The answers and the thread both read controllers_, so they are set up only once the list is
    // complete and registered with the server.
    server_.setAnswer([this](const std::string& line) { return answer(line); });
    thread_.start([this](StoppableThread& thread) { run(thread); });
}

DemoNetwork::~DemoNetwork()
{
    // Takes things down in reverse: the thread sends from the controllers and the answer function
    // captures this, so both are ended before the controllers are removed.
    thread_.stop();
    server_.setAnswer(nullptr);
    for (const DemoController& c : controllers_)
        server_.removeController(c.callsign);
}

std::vector<std::string> DemoNetwork::pilotCallsigns() const
{
    std::vector<std::string> callsigns;
    for (const DemoFlight& f : flights_)
        callsigns.push_back(f.callsign());
    return callsigns;
}

std::string DemoNetwork::positionLine(const DemoController& c) const
{
    char where[64];
    std::snprintf(where, sizeof where, ":%.5f:%.5f:0", options_.airport.latitude, options_.airport.longitude);
    // With the default airport the tower's line is %LFPG_TWR:19250:4:30:5:49.00970:2.54780:0.
    return "%" + c.callsign + ":" + c.frequencyCode + ":" + std::to_string(c.facility) + ":30:5" + where;
}

std::vector<std::string> DemoNetwork::answer(const std::string& line)
{
    const std::string code = packetCode(line);
    const std::vector<std::string> f = packetFields(line);
    std::vector<std::string> out;
    if (code == "#AP") {
        // A pilot who logs on hears the controllers at once, and the pilots
        // around ask for the newcomer's aircraft as clients do.
        for (const DemoController& c : controllers_)
            out.push_back(positionLine(c));
        for (const DemoFlight& flight : flights_)
            out.push_back("#CV" + flight.callsign() + ":" + f[0] + ":PIR");
        return out;
    }
    // The two answer helpers index the first three fields without checking, so shorter lines must
    // stop here. The logon above is handled earlier because it needs only the sender.
    if (f.size() < 3 || (line[0] != '#' && line[0] != '$'))
        return out;
    const std::string& recipient = f[1];
    // With a separator on both ends, each frequency can be searched for as a whole item:
    // "@19250&@21150" becomes "&@19250&@21150&" and reaches both controllers, while a partial
    // number matches neither.
    const std::string frequencies = "&" + recipient + "&";
    for (const DemoController& c : controllers_)
        if (recipient == c.callsign ||
            (code == "#TM" && contains(frequencies, ("&@" + c.frequencyCode + "&").c_str())))
            for (std::string& reply : answerAsController(c, line))
                out.push_back(std::move(reply));
    for (const DemoFlight& flight : flights_)
        if (recipient == flight.callsign())
            for (std::string& reply : answerAsPilot(flight, line))
                out.push_back(std::move(reply));
    return out;
}

std::vector<std::string> DemoNetwork::answerAsController(const DemoController& c, const std::string& line)
{
    const std::string code = packetCode(line);
    const std::vector<std::string> f = packetFields(line);
    const std::string& pilot = f[0];
    // Only the first four letters count, in either case; a shorter field simply does not match.
    // The voice room goes out before the ATIS text.
    if (code == "$CQ" && upper(f[2]).compare(0, 4, "ATIS") == 0)
        return {"#TM" + c.callsign + ":" + pilot + ":" + c.voice,
                "#TM" + c.callsign + ":" + pilot + ":" + c.atis};
    if (code == "#TM") {
        // Private questions get private answers, those on frequency are
        // answered on frequency.
        const std::string to = f[1] == c.callsign ? pilot : "@" + c.frequencyCode;
        return {"#TM" + c.callsign + ":" + to + ":" + chatReply(c, pilot, f[2])};
    }
    return {};
}

std::vector<std::string> DemoNetwork::answerAsPilot(const DemoFlight& flight, const std::string& line)
{
    const std::string code = packetCode(line);
    const std::vector<std::string> f = packetFields(line);
    const std::string& user = f[0];
    if (code == "#CV" && f[2] == "PIR")
        return {aircraftInfoLine(flight.callsign(), user, flight.engineClass(), flight.type())};
    if (code == "$PI") {
        // Sender and recipient change places and the remaining fields are echoed unchanged,
        // including any further colons, so the asker can recognise its own ping.
        std::string pong = "$PO" + flight.callsign() + ":" + user;
        for (std::size_t i = 2; i < f.size(); ++i)
            pong += ":" + f[i];
        return {pong};
    }
    if (code == "#TM" && f[1] == flight.callsign())
        return {"#TM" + flight.callsign() + ":" + user + ":Hello " + user + ", nice day for flying"};
    return {};
}

void DemoNetwork::run(StoppableThread& thread)
{
    using Clock = std::chrono::steady_clock;
    // The intervals are fractional seconds, which have to be cast to the clock's own ticks before
    // they can be added to a time point.
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    const std::size_t count = flights_.size();
    const Clock::time_point start = Clock::now();
    std::vector<Clock::time_point> moved(count, start), due(count);
    // Spreads the first reports over one interval so that the flights do not all send together:
    // five flights at 5 seconds start at 0, 1, 2, 3 and 4.
    for (std::size_t i = 0; i < count; ++i)
        due[i] =
            start + seconds(options_.reportInterval * static_cast<double>(i) / static_cast<double>(count));
    Clock::time_point controllersDue = start;

    // The first wake time is the start itself, so the first flight and the controllers report at
    // once. The loop ends when waitUntil returns false.
    for (Clock::time_point wake = start; thread.waitUntil(wake);) {
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            if (now < due[i])
                continue;
            // Advances by the time really elapsed since this flight last moved, not by the nominal
            // interval, so a late wake-up does not leave it behind.
            flights_[i].advance(std::chrono::duration<double>(now - moved[i]).count());
            moved[i] = now;
            // The namespace is spelled out because the member function positionLine hides the free
            // one.
            server_.sendLine(corvane_test::positionLine(flights_[i].report()));
            // A late wake-up (a suspended machine) does not send a burst.
            due[i] = std::max(due[i] + seconds(options_.reportInterval), now);
        }
        if (now >= controllersDue) {
            for (const DemoController& c : controllers_)
                server_.sendFromController(c.callsign, positionLine(c));
            controllersDue = std::max(controllersDue + seconds(options_.controllerInterval), now);
        }
        // Sleeps until whichever comes first, the earliest flight or the controllers; entries not
        // yet due are skipped on that pass.
        wake = std::min(*std::min_element(due.begin(), due.end()), controllersDue);
    }
}

} // namespace corvane_test
