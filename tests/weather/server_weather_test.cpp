// Weather from the network server ("$AX", "$AR", "#WX", "#WD", "$ER" 9) and
// the outward station search, through the real plug-in and stand-in host.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

#include "core/host.h"
#include "support/test_server.h"
#include "weather/station_search.h"
#include "weather_fixture.h"

namespace {

using corvane_test::kWait;
using corvane_test::Pilot;
using corvane_test::reportOf;
using corvane_test::rewrittenAtLfpg;
using corvane_test::TestServer;
using corvane_test::WeatherHost;

Pilot abc123()
{
    Pilot p;
    p.callsign = "ABC123";
    return p;
}

class ServerWeather : public WeatherHost {
  protected:
    // The pilot stands at LFPG before the log-on, which makes LFPG the nearest airport and so the
    // station the tests expect in the automatic request.
    void SetUp() override
    {
        WeatherHost::SetUp();
        atLfpg();
        openMainWindow();
        logOn(server, abc123());
    }
    // Frames until the server has the line; the weather and position
    // countdowns run one second per frame.
    bool awaitLineInSeconds(const std::string& regex, std::string* line = nullptr)
    {
        // The callback runs a second of simulated time while polling, so a countdown of many
        // seconds passes in a short real wait.
        return pollForLine(server, regex, kWait, line, 0.02, [this] { seconds(1); });
    }
    // As a member it is built before SetUp runs, so there is a server to log on to.
    TestServer server{serverAddress()};
};

// Follows one whole exchange: the METAR request, its answer, the winds request that the answer
// sets off, and the winds themselves.
TEST_F(ServerWeather, AsksTheNearestAirportAndAppliesTheAnswerThenAsksWinds)
{
    ASSERT_TRUE(awaitLineInSeconds("^\\$AX"));
    EXPECT_EQ(server.lines().back(), "$AXABC123:SERVER:METAR:LFPG");
    server.sendLine("$ARSERVER:ABC123:METAR:" + reportOf("LFPG"));
    ASSERT_TRUE(awaitLine(server, "^#WX"));
    EXPECT_EQ(server.lines().back(), "#WXABC123:SERVER:LFPG");
    EXPECT_THAT(consoleLines(), testing::Contains("Filter METAR : " + rewrittenAtLfpg()));
    EXPECT_EQ(host().weather().station, "LFPG");

    // Each group has six fields, beginning with upper, lower, direction, speed and gust. The last
    // two groups are all zero, and an upper bound of 0 lies below the first layer, so they set
    // nothing.
    server.sendLine("#WDSERVER:ABC123:12000:5000:270:35:40:0:70000:45000:300:80:90:0:"
                    "0:0:0:0:0:0:0:0:0:0:0:0");
    ASSERT_TRUE(waitForConsole("======> Local Winds Updated"));
    const host::WindLayerTable winds = host().windLayers();
    for (int k = 0; k < host::kWindLayerCount; ++k) {
        // 12000 to 5000 covers layers 0 to 3, and 70000 to 45000 covers layers 13 and 14. The
        // layers between are not checked.
        const bool low = k <= 3, high = k >= 13;
        if (low || high) {
            EXPECT_EQ(winds.layer[k].direction, low ? 270 : 300) << k;
            EXPECT_EQ(winds.layer[k].speed, low ? 35 : 80) << k;
            EXPECT_EQ(winds.layer[k].gust, low ? 40 : 90) << k;
        }
    }
}

TEST_F(ServerWeather, ShortWindsPacketChangesNothing)
{
    const host::WindLayerTable before = host().windLayers();
    server.sendLine("#WDSERVER:ABC123:12000:5000:270");
    // Waiting for this line makes sure the packet has been handled before the table is read again;
    // without it the comparison could pass too early. The asterisks are escaped because the text
    // is a regular expression.
    ASSERT_TRUE(waitForConsole("\\*\\*\\*\\*> handleWD - Corvane: Exception caught. Notify author."));
    const host::WindLayerTable after = host().windLayers();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// The winds request follows even a report for someone else. Its arrival shows that the report has
// been handled, so the missing console line and the empty station mean something.
TEST_F(ServerWeather, ReportForAnotherPilotIsNotAppliedButWindsAreAsked)
{
    server.sendLine("$ARSERVER:XYZ:METAR:" + reportOf("LFPG"));
    ASSERT_TRUE(awaitLine(server, "^#WX"));
    EXPECT_THAT(consoleLines(), testing::Not(testing::Contains("======> Local Metar updated")));
    EXPECT_EQ(host().weather().station, "");
}

TEST_F(ServerWeather, NoWeatherProfileAsksTheNextStationAndItsWinds)
{
    ASSERT_TRUE(awaitLineInSeconds("^\\$AX"));
    server.sendLine("$ERSERVER:ABC123:9:Advisory");
    std::string line;
    ASSERT_TRUE(awaitLine(server, "^\\$AX", kWait, &line));
    // The station is the last field, after the final colon. Which one comes next depends on the
    // airport data, so the test checks that it is not LFPG and has four characters, then uses it
    // in the answer.
    const std::string next = line.substr(line.rfind(':') + 1);
    EXPECT_NE(next, "LFPG");
    EXPECT_EQ(next.size(), 4u);
    server.sendLine("$ARSERVER:ABC123:METAR:" + reportOf(next));
    ASSERT_TRUE(awaitLine(server, "^#WX", kWait, &line));
    EXPECT_EQ(line, "#WXABC123:SERVER:" + next);
    EXPECT_TRUE(waitForConsole("METAR of " + next + " will be used for LFPG \\(\\d+ NM\\)"));
}

// A server written independently of this project answers the winds
// request as well as the METAR request with "$ER" 9 naming the station.
class IndependentServerWeather : public ServerWeather {
  protected:
    void SetUp() override
    {
        ServerWeather::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function alone, so it has
        // to be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        server.setStyle(corvane_test::ServerStyle::Independent);
        // LFPG is left out on purpose: its METAR request is refused, and LFPB is there to be found
        // as the next station.
        corvane_test::WeatherTable table;
        table.setReport("EGLL", "EGLL DDHHMMZ 24010KT 9999 FEW030 18/12 Q1013 NOSIG");
        table.setReport("LFPB", "LFPB DDHHMMZ 25007KT 9999 FEW032 17/09 Q1018 NOSIG");
        server.setWeather(table);
    }
    // Frames for a while, then a ping answered: whatever the server sent
    // before has been handled.
    void settle()
    {
        runFor(0.5);
        server.sendLine("$PIMARK:ABC123:marker");
        ASSERT_TRUE(awaitLine(server, "^\\$POABC123:MARK:marker$"));
    }
    long sentCount(const std::string& prefix) const
    {
        const auto lines = server.lines();
        // Counts the lines that start with the prefix; rfind at position 0 looks nowhere else.
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
};

TEST_F(IndependentServerWeather, RefusedWindsLeaveTheStationAskedForByHand)
{
    run("set-text cvMN text .MT EGLL");
    run("enter cvMN text");
    ASSERT_TRUE(awaitLine(server, "^\\$AXABC123:SERVER:METAR:EGLL$"));
    // Winds are asked for the nearest airport, which has none.
    ASSERT_TRUE(awaitLine(server, "^#WXABC123:SERVER:LFPG$"));
    // An ASSERT inside settle() leaves just settle(), so this wrapper is what ends the test.
    ASSERT_NO_FATAL_FAILURE(settle());
    // A second "$AX" would mean that the refusal of the LFPG winds was taken for a refused METAR,
    // and EGLL would then be replaced.
    EXPECT_EQ(sentCount("$AX"), 1);
    EXPECT_EQ(host().weather().station, "EGLL");
    EXPECT_THAT(consoleLines(), testing::Contains(testing::StartsWith("Filter METAR : EGLL ")));
}

TEST_F(IndependentServerWeather, OnlyTheMetarRequestsErrorGoesOnToTheNextStation)
{
    // The automatic request for LFPG, which has no report: the next station.
    ASSERT_TRUE(awaitLineInSeconds("^\\$AXABC123:SERVER:METAR:LFPG$"));
    ASSERT_TRUE(awaitLine(server, "^\\$AXABC123:SERVER:METAR:LFPB$"));
    ASSERT_TRUE(awaitLine(server, "^#WXABC123:SERVER:LFPB$"));
    ASSERT_NO_FATAL_FAILURE(settle());
    // One request for LFPG and one for LFPB. The refused winds for LFPB must not add a third.
    EXPECT_EQ(sentCount("$AX"), 2);
    EXPECT_EQ(host().weather().station, "LFPB");
    EXPECT_TRUE(waitForConsole("METAR of LFPB will be used for LFPG \\(\\d+ NM\\)"));
}

// Airports due north of the pilot at the given distances in nautical
// miles; one nautical mile is a minute of latitude.
class Search : public WeatherHost {
  protected:
    // Each row is identifier, latitude, longitude, elevation and name. At 3 miles the latitude is
    // 45 + 3/60, or 45.05 degrees.
    std::string airports() const override
    {
        std::string text;
        const struct {
            const char* id;
            double miles;
        } rows[] = {{"AAAA", 0.05}, {"E16", 1.0},   {"EEEEE", 2.0},
                    {"BBBB", 3.0},  {"CCCC", 3.05}, {"DDDD", 7.0}};
        for (const auto& r : rows)
            text += std::string(r.id) + "," + std::to_string(45.0 + r.miles / 60.0) + ",5.0,0," + r.id + "\n";
        return text;
    }
    // Positions are in seconds of arc, hence the factor 3600; this is the 45 north, 5 east that
    // the rows are measured from.
    host::Position reference() const { return host::Position{45.0 * 3600, 5.0 * 3600, 0}; }
};

// AAAA, the station the search is given, does not come back. CCCC is passed over because it lies
// just 0.05 miles beyond BBBB, the station returned before it.
TEST_F(Search, ReturnsStationsByDistancePassingOverCloseOnes)
{
    StationSearch search(reference(), "AAAA");
    const char* expected[] = {"E16", "EEEEE", "BBBB", "DDDD"};
    for (const char* id : expected) {
        const char* station = search.NextStation();
        ASSERT_NE(station, nullptr) << id;
        EXPECT_STREQ(station, id);
    }
    // Read before the last call, while DDDD at 7 miles is still the latest station found.
    EXPECT_NEAR(search.lastDistance(), 7.0, 0.05);
    EXPECT_EQ(search.NextStation(), nullptr);
}

// E16 has three characters and EEEEE five, so BBBB comes first. CCCC has four but is still too
// close behind BBBB, which leaves DDDD and then null.
TEST_F(Search, RetriesSkipIdentifiersThatAreNotFourCharacters)
{
    StationSearch search(reference(), "AAAA");
    EXPECT_STREQ(search.NextReportingStation(), "BBBB");
    EXPECT_STREQ(search.NextReportingStation(), "DDDD");
    EXPECT_EQ(search.NextReportingStation(), nullptr);
}

} // namespace
