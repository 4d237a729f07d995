// The test servers in the style of servers written independently of this
// project, over real connections on the test's own loopback addresses.
#include <gtest/gtest.h>

#include <memory>

#include "support/line_client.h"
#include "support/relay_server.h"
#include "support/test_server.h"

namespace corvane_test {
namespace {

// Puts TestServer and RelayServer into the Independent style and checks from the client side how
// they greet, refuse and answer. Lines travel over real sockets, so the tests first wait for a
// line that proves the server has got that far, and only then look at what was or was not
// received. Without those waits, a check that nothing arrived could pass merely by running too
// early.
constexpr double kWait = 10.0;

// The style is set before the pilot connects, so that the log-on itself is already handled in that
// style. The work is done in SetUp and not in a constructor because the ASSERT macros return from
// the function, which a constructor does not permit.
class IndependentTestServer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        server_ = std::make_unique<TestServer>(OwnLoopbackAddress(0));
        server_->setStyle(ServerStyle::Independent);
        pilot_ = std::make_unique<LineClient>(OwnLoopbackAddress(0), kServerPort);
        ASSERT_TRUE(server_->waitForClient(kWait));
        pilot_->sendLine("#APABC:SERVER:1234:secret:1:9:3:Ann Lee EGLL");
        ASSERT_TRUE(server_->waitForLine("^#APABC:", kWait));
    }
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<LineClient> pilot_;
};

TEST_F(IndependentTestServer, GreetsThePilotWithAnEmptyMessageAmongOthers)
{
    // Waits for this greeting before comparing the whole list, since lines() could otherwise
    // return just the part that has arrived.
    ASSERT_TRUE(pilot_->waitForLine("^#TMSERVER:ABC:Have a good flight$", kWait));
    EXPECT_EQ(pilot_->lines(), GreetingLines("ABC"));
    EXPECT_EQ(GreetingLines("ABC")[1], "#TMSERVER:ABC:");
}

TEST_F(IndependentTestServer, RefusesAnUnknownPacketAfterTheNextLineAndPassesItOnToNobody)
{
    ASSERT_TRUE(server_->addController("EGLL_TWR"));
    pilot_->sendLine("#CVABC:EGLL_TWR:PIR");
    ASSERT_TRUE(server_->waitForLine("^#CVABC:", kWait));
    // The refusal of #CV is held back until the pilot's next line, so this ping is what brings it
    // out. Without it the wait for $ER would time out.
    pilot_->sendLine("$PIABC:SERVER:1");
    ASSERT_TRUE(server_->waitForLine("^\\$PIABC:", kWait));
    std::string line;
    ASSERT_TRUE(pilot_->waitForLine("^\\$ER", kWait, &line));
    EXPECT_EQ(line, "$ERserver:ABC:004::Syntax error");
    EXPECT_TRUE(server_->controllerLines("EGLL_TWR").empty());
}

TEST_F(IndependentTestServer, AnswersWeatherItHasNotAndAnAtisRequestAndTellsOfAPilotLeaving)
{
    WeatherTable table;
    // The table knows EGLL alone, so the requests for LFPB and LFPO below are both for stations
    // without weather.
    table.setReport("EGLL", "EGLL DDHHMMZ 24010KT 9999 FEW030 18/12 Q1013 NOSIG");
    server_->setWeather(table);
    pilot_->sendLine("#WXABC:SERVER:LFPB");
    EXPECT_TRUE(pilot_->waitForLine("^\\$ERserver:ABC:009:LFPB:No such weather profile$", kWait));
    pilot_->sendLine("$AXABC:SERVER:METAR:LFPO");
    EXPECT_TRUE(pilot_->waitForLine("^\\$ERserver:ABC:009:LFPO:No such weather profile$", kWait));

    ASSERT_TRUE(server_->addController("EGLL_TWR"));
    server_->setControllerAtis("EGLL_TWR", {"rw.example.org/egll", {"Heathrow tower: information B"}, ""});
    pilot_->sendLine("$CQABC:EGLL_TWR:ATIS");
    EXPECT_TRUE(pilot_->waitForLine("^\\$CREGLL_TWR:ABC:ATIS:V:rw\\.example\\.org/egll$", kWait));
    EXPECT_TRUE(pilot_->waitForLine("^\\$CREGLL_TWR:ABC:ATIS:T:Heathrow tower: information B$", kWait));
    EXPECT_TRUE(pilot_->waitForLine("^\\$CREGLL_TWR:ABC:ATIS:E:3$", kWait));

    server_->pilotLoggedOff("XYZ789", "222222");
    EXPECT_TRUE(pilot_->waitForLine("^#DPXYZ789:222222$", kWait));
}

TEST(IndependentRelayServer, RefusesWhatItDoesNotKnowAndTellsOthersOfAPilotLeaving)
{
    RelayServer server(OwnLoopbackAddress(1), ServerStyle::Independent);
    LineClient a(OwnLoopbackAddress(1), RelayServer::kPort), b(OwnLoopbackAddress(1), RelayServer::kPort);
    a.sendLine("#APAAA:SERVER:111:pw:1:9:3:A");
    b.sendLine("#APBBB:SERVER:222:pw:1:9:3:B");
    ASSERT_TRUE(a.waitForLine("^#TMSERVER:AAA:Welcome", kWait));
    ASSERT_TRUE(b.waitForLine("^#TMSERVER:BBB:Welcome", kWait));
    // The message that follows does two jobs: it releases the refusal to a, and it marks the point
    // by which a relayed #CV would have reached b. Once b has hello, finding no #CV among its
    // lines means something.
    a.sendLine("#CVAAA:BBB:PIR");
    a.sendLine("#TMAAA:BBB:hello");
    EXPECT_TRUE(a.waitForLine("^\\$ERserver:AAA:004::Syntax error$", kWait));
    EXPECT_TRUE(b.waitForLine("^#TMAAA:BBB:hello$", kWait));
    for (const std::string& line : b.lines())
        EXPECT_NE(line.rfind("#CV", 0), 0u) << line;
    // Closing the socket without a log-off line is enough for the server to tell b, with the user
    // id 111 taken from a's log-on.
    a.close();
    EXPECT_TRUE(b.waitForLine("^#DPAAA:111$", kWait));
}

} // namespace
} // namespace corvane_test
