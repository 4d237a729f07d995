// The demo's traffic: the simulated pilots fly plausibly and report in
// valid "@" lines; the demo network answers as pilots and controllers do.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <regex>

#include "support/demo_network.h"
#include "support/line_client.h"
#include "support/pilot_load.h"

namespace corvane_test {
namespace {

// Checks the simulated traffic at two levels. DemoFlight is stepped directly, without a network,
// and its position lines are compared pair by pair against limits on speed, height, climb and
// turn. DemoNetwork and PilotLoad are run behind a real TestServer, with a LineClient playing the
// user who logs on, sends requests and waits for matching lines. Both levels parse reports through
// readReport, so a line in the wrong format fails wherever it turns up, and measure movement with
// milesBetween.
constexpr double kWait = 10.0;

// A received "@" report, read back as the plug-in reads it.
struct Read {
    std::string callsign;
    double latitude, longitude, altitude, speed;
    unsigned pitch, bank, heading; // attitude fields 0..1023
};

// Returns false and leaves r alone when the text does not match. When only the check of the
// attitude word fails, r has already been filled, so callers must go by the result and not by the
// contents of r.
bool readReport(const std::string& line, Read& r)
{
    static const std::regex format("^@[NSY]:([A-Z0-9]+):[0-7]{4}:1:(-?[0-9]+\\.[0-9]{5}):(-?[0-9]+\\.[0-9]{5}"
                                   "):(-?[0-9]+):([0-9]+):([0-9]+):0$");
    std::smatch m;
    if (!std::regex_match(line, m, format))
        return false;
    r.callsign = m[1];
    r.latitude = std::stod(m[2]);
    r.longitude = std::stod(m[3]);
    r.altitude = std::stod(m[4]);
    r.speed = std::stod(m[5]);
    // The attitude word holds three ten-bit fields: pitch in bits 22 to 31, bank in 12 to 21 and
    // heading in 2 to 11. A word of 1024 therefore gives 1024 >> 2 = 256 for the heading, a
    // quarter of a circle or 90 degrees, with pitch and bank 0.
    const unsigned long word = std::stoul(m[6]);
    r.pitch = static_cast<unsigned>(word >> 22);
    r.bank = static_cast<unsigned>(word >> 12 & 0x3FF);
    r.heading = static_cast<unsigned>(word >> 2 & 0x3FF);
    // The two lowest bits must be zero and the word must fit in 32 bits. unsigned long can be
    // wider than that, and a larger word would give a pitch above 1023.
    return (word & 3) == 0 && word <= 0xFFFFFFFFul;
}

// Flat-earth distance in nautical miles, good enough over the short ranges used here. A degree of
// latitude counts 60 miles, and a degree of longitude shrinks with the cosine of a's latitude: at
// 60 degrees north it counts 30. Longitudes either side of 180 degrees are not handled.
double milesBetween(const Read& a, const Read& b)
{
    const double north = (b.latitude - a.latitude) * 60;
    const double east = (b.longitude - a.longitude) * 60 * std::cos(a.latitude * 3.14159265 / 180);
    return std::hypot(north, east);
}

// An attitude field as signed degrees in (-180, 180].
double signedDegrees(unsigned field)
{
    // Field 512 is exactly 180 degrees and stays positive, while 1023 is about 359.65 and becomes
    // about -0.35.
    const double d = field * 360.0 / 1024;
    return d > 180 ? d - 360 : d;
}

// Flies each demo aircraft for two simulated hours, 1440 steps of five seconds, and compares every
// report with the one before. The clock is not involved: advance(5) moves the flight on at once.
TEST(DemoFlight, FliesPlausiblyForHours)
{
    const Airport airport;
    std::vector<DemoFlight> flights = DemoFlight::demoFlights(airport);
    ASSERT_GE(flights.size(), 5u);
    for (DemoFlight& flight : flights) {
        const bool jet = flight.engineClass() == '1';
        Read before{};
        ASSERT_TRUE(readReport(positionLine(flight.report()), before)) << positionLine(flight.report());
        double lowest = 1e9;
        for (int report = 0; report < 2 * 3600 / 5; ++report) {
            flight.advance(5);
            const std::string line = positionLine(flight.report());
            Read now{};
            ASSERT_TRUE(readReport(line, now)) << line;
            const std::string where =
                flight.callsign() + " at report " + std::to_string(report) + ": " + line;
            EXPECT_EQ(now.callsign, flight.callsign());
            EXPECT_GE(now.speed, jet ? 110 : 50) << where;
            EXPECT_LE(now.speed, jet ? 250 : 110) << where;
            EXPECT_GE(now.altitude, airport.elevation) << where;
            EXPECT_LE(now.altitude, 8000) << where;
            // Five seconds at the speeds of both reports, with room for turns.
            const double miles = milesBetween(before, now);
            // The straight line between two reports is shorter than the path flown in a turn,
            // hence the generous lower limit. At a steady 180 knots, five seconds cover 0.25
            // miles, and anything between 0.125 and 0.275 passes.
            EXPECT_GT(miles, 0.5 * std::min(before.speed, now.speed) * 5 / 3600) << where;
            EXPECT_LT(miles, 1.1 * std::max(before.speed, now.speed) * 5 / 3600) << where;
            // The limits are in feet per minute, scaled to five seconds: 2600 allows a jet about
            // 217 feet between reports, 800 allows the others about 67.
            EXPECT_LT(std::fabs(now.altitude - before.altitude), (jet ? 2600 : 800) * 5 / 60.0) << where;
            EXPECT_LE(std::fabs(signedDegrees(now.bank)), jet ? 26 : 31) << where;
            EXPECT_LE(std::fabs(signedDegrees(now.pitch)), 15) << where;
            // The mask makes the unsigned difference wrap round north. From field 1020 to 4 the
            // result is 8, about 2.8 degrees, where a plain difference would look like almost a
            // full circle.
            const double turn = std::fabs(signedDegrees((now.heading - before.heading) & 0x3FF));
            EXPECT_LE(turn, 3.2 * 5) << where;
            EXPECT_LT(milesBetween(Read{"", airport.latitude, airport.longitude, 0, 0, 0, 0, 0}, now), 25)
                << where;
            lowest = std::min(lowest, now.altitude);
            before = now;
        }
        // Everyone comes back to the airport, not only the one in the hold.
        if (flight.callsign() != "DLH4YK") {
            EXPECT_LT(lowest, airport.elevation + 100)
                << flight.callsign() << " never came down to the runway";
        }
    }
}

// A demo network with one logged-on client. The members are declared in the order in which they
// depend on each other, so the client goes first on destruction, then the network, and last the
// server it refers to.
class Demo : public ::testing::Test {
  protected:
    Demo() : server_(OwnLoopbackAddress(0))
    {
        DemoOptions options;
        // Reports every second keep the tests short, as one of them waits for three reports from
        // each pilot.
        options.reportInterval = 1.0;
        network_ = std::make_unique<DemoNetwork>(server_, options);
        pilot_ = std::make_unique<LineClient>(OwnLoopbackAddress(0), kServerPort);
        pilot_->sendLine("#APABC:SERVER:1234:secret:1:9:3:Ann Lee EGLL");
    }
    TestServer server_;
    std::unique_ptr<DemoNetwork> network_;
    std::unique_ptr<LineClient> pilot_;
};

TEST_F(Demo, PilotsReportAgainAndAgainFromNewPositions)
{
    std::map<std::string, std::vector<Read>> reports;
    const auto all = network_->pilotCallsigns();
    const auto enough = [&] {
        // Indexing the map creates an empty list for a pilot not heard yet, so a silent pilot
        // counts as having 0 reports and keeps the loop going.
        for (const std::string& callsign : all)
            if (reports[callsign].size() < 3)
                return false;
        return true;
    };
    std::string line;
    // kWait limits the wait for one line, not the whole loop. If the reports stop, the loop ends
    // and the assertion after it fails.
    while (!enough() && pilot_->waitForLine("^@", kWait, &line)) {
        Read r{};
        ASSERT_TRUE(readReport(line, r)) << line;
        reports[r.callsign].push_back(r);
    }
    ASSERT_TRUE(enough());
    for (const auto& pilot : reports) {
        EXPECT_EQ(std::count(all.begin(), all.end(), pilot.first), 1) << pilot.first;
        // The limit is far below real movement: even 50 knots covers about 0.014 miles in the one
        // second between reports.
        for (std::size_t i = 1; i < pilot.second.size(); ++i)
            EXPECT_GT(milesBetween(pilot.second[i - 1], pilot.second[i]), 0.005)
                << pilot.first << " stood still";
    }
}

TEST_F(Demo, AnswersAsPilotsAndControllersDo)
{
    // On log-on: the controllers' positions and the pilots' requests for
    // the newcomer's aircraft.
    EXPECT_TRUE(pilot_->waitForLine("^%LFPG_TWR:19250:4:", kWait));
    EXPECT_TRUE(pilot_->waitForLine("^#CVAFR1234:ABC:PIR$", kWait));

    const struct {
        const char* request;
        const char* answer;
    } cases[] = {
        {"#CVABC:AFR1234:PIR", "^#CVAFR1234:ABC:PI:X:0:1:A320$"},
        {"#CVABC:N172SP:PIR", "^#CVN172SP:ABC:PI:X:0:0:C172$"},
        {"$PIABC:BAW304:9:5:7", "^\\$POBAW304:ABC:9:5:7$"},
        {"$CQABC:LFPG_TWR:ATIS", "^#TMLFPG_TWR:ABC:voice\\.ts\\.localhost/lfpg_twr$"},
        {"$CQABC:LFPG_APP:ATIS", "^#TMLFPG_APP:ABC:Voice room 127\\.0\\.0\\.1/lfpg_app$"},
        {"#TMABC:LFPG_TWR:request landing", "^#TMLFPG_TWR:ABC:ABC, wind .*cleared to land$"},
        {"#TMABC:@21150:radio check", "^#TMLFPG_APP:@21150:ABC, Approach, reading you five$"},
        {"$AXABC:SERVER:METAR:LFPG", "^\\$ARSERVER:ABC:METAR:LFPG [0-9]{6}Z "},
        {"#WXABC:SERVER:LFPG", "^#WDSERVER:ABC:([-0-9]+:){23}[-0-9]+$"},
    };
    // Each answer is awaited before the next request goes out, so a failure names the request it
    // belongs to. The answers are regular expressions, hence the escaped dollar signs and dots.
    for (const auto& c : cases) {
        pilot_->sendLine(c.request);
        EXPECT_TRUE(pilot_->waitForLine(c.answer, kWait)) << c.request;
    }
    // The METAR is of today, so that the plug-in takes it.
    std::string metar;
    for (const std::string& l : pilot_->lines())
        if (l.rfind("$AR", 0) == 0)
            metar = l;
    // The day in a METAR is in UTC, so the local date would be wrong for part of the day in most
    // time zones.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char day[3];
    std::snprintf(day, sizeof day, "%02d", utc.tm_mday);
    EXPECT_EQ(metar.substr(std::string("$ARSERVER:ABC:METAR:LFPG ").size(), 2), day) << metar;
}

// Has the user report a position away from the airport, then checks that the whole load gathers
// around it and that each of the 200 pilots is heard.
TEST(PilotLoad, SendsEveryPilotsReportSpreadOverTheInterval)
{
    TestServer server(OwnLoopbackAddress(1));
    LineClient user(OwnLoopbackAddress(1), kServerPort);
    ASSERT_TRUE(server.waitForClient(kWait));
    constexpr int kPilots = 200;
    PilotLoad load(server, kPilots, 1.0);
    user.sendLine("#APABC:SERVER:1:2:1:9:3:x");
    user.sendLine("@N:ABC:1200:1:48.00000:2.00000:3000:120:0:0");
    ASSERT_TRUE(server.waitForLine("^@N:ABC", kWait));
    // The reports before the user's own were around the airport.
    std::string line;
    // Drops reports queued from before the centre moved, known by their latitude of 49 degrees.
    // The first report from the new area is swallowed as well, but that pilot reports again an
    // interval later.
    while (user.waitForLine("^@", kWait, &line) && line.find(":49.") != std::string::npos) {
    }
    std::map<std::string, int> seen;
    // The map is keyed by callsign, so repeated reports do not add to its size and the loop runs
    // until 200 different pilots were heard.
    while (seen.size() < kPilots && user.waitForLine("^@", kWait, &line)) {
        Read r{};
        ASSERT_TRUE(readReport(line, r)) << line;
        ++seen[r.callsign];
        // Near the user, whose report set the centre.
        EXPECT_LT(milesBetween(Read{"", 48.0, 2.0, 0, 0, 0, 0, 0}, r), 17) << line;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kPilots));
    // A map is sorted by key, and the numbers are padded to four digits, so the first and last
    // entries are the lowest and highest pilot numbers.
    EXPECT_EQ(seen.begin()->first, "LD0000");
    EXPECT_EQ(seen.rbegin()->first, "LD0199");

    user.sendLine("#CVABC:LD0002:PIR");
    EXPECT_TRUE(user.waitForLine("^#CVLD0002:ABC:PI:X:0:0:C172$", kWait));
    EXPECT_THROW(PilotLoad(server, 0), std::runtime_error);
    EXPECT_THROW(PilotLoad(server, PilotLoad::kMaxPilots + 1), std::runtime_error);
}

} // namespace
} // namespace corvane_test
