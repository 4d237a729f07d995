// The test server between a pilot and controllers, and its weather answers,
// over real connections on the test's own loopback address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "support/line_client.h"
#include "support/test_server.h"

namespace corvane_test {
namespace {

// Tests drive a TestServer with packets, sent by LineClient connections or through the server's
// own calls, and wait for matching lines at the other end. The fixture logs a pilot on as ABC
// before the test body runs, and controller() adds connections to that server. Packets travel over
// sockets, so the checks rest on waits limited by kWait, or on a marker line sent last, rather
// than on fixed pauses. The weather table is also tested alone, from a temporary file and with a
// fixed time.
constexpr double kWait = 10.0;

// `text` as an ECMAScript pattern that matches exactly it.
std::string exactly(const std::string& text)
{
    std::string pattern = "^";
    for (char c : text) {
        // Packets hold characters that a pattern reads as operators, such as the "." in 51.47.
        // Each gets a backslash, so "$CQ" becomes "^\$CQ$".
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    // With both anchors the whole line must match, so a packet relayed with something added at
    // either end is not accepted.
    return pattern + "$";
}

class ServerWithPilot : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The server comes first, because the client connects while it is being constructed.
        server_ = std::make_unique<TestServer>(OwnLoopbackAddress(0));
        pilot_ = std::make_unique<LineClient>(OwnLoopbackAddress(0), kServerPort);
        // A failed ASSERT in SetUp() also keeps the test body from running, so no test starts
        // without its pilot.
        ASSERT_TRUE(server_->waitForClient(kWait));
        pilot_->sendLine("#APABC:SERVER:1234:secret:1:9:3:Ann Lee EGLL");
        ASSERT_TRUE(server_->waitForLine("^#APABC:", kWait));
    }
    // A controller over a connection of its own, logged on.
    std::unique_ptr<LineClient> controller(const std::string& callsign)
    {
        auto client = std::make_unique<LineClient>(OwnLoopbackAddress(0), kServerPort);
        // The password is "pass" followed by the callsign, so a test can search for "pass" in what
        // others receive.
        client->sendLine("#AA" + callsign + ":SERVER:Jo Smith:5678:pass" + callsign + ":5:9");
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(server_->waitForController(callsign, kWait));
        return client;
    }

    // Members are destroyed in reverse order, so the pilot's connection goes before the server
    // does.
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<LineClient> pilot_;
};

TEST_F(ServerWithPilot, RelaysAConnectedControllerToThePilot)
{
    auto tower = controller("EGLL_TWR");
    std::string line;
    // The relayed logon is kept in `line` because two parts of it must not travel on: the
    // password, here "passEGLL_TWR", and the 5678 sent before it.
    ASSERT_TRUE(pilot_->waitForLine("^#AAEGLL_TWR:", kWait, &line));
    EXPECT_EQ(line.find("pass"), std::string::npos) << "the password reached the pilot: " << line;
    EXPECT_EQ(line.find("5678"), std::string::npos) << line;

    // These cover a position without an addressee, a text and a query to ABC, and a text to a
    // frequency. The pilot must get them all although it has sent nothing but its logon.
    const char* const relayed[] = {
        "%EGLL_TWR:18700:4:30:5:51.47:-0.46:0",
        "#TMEGLL_TWR:ABC:voice.ts.localhost/egll_twr",
        "#TMEGLL_TWR:@18700:all stations, runway 27L",
        "$CQEGLL_TWR:ABC:INF",
    };
    for (const char* packet : relayed) {
        tower->sendLine(packet);
        EXPECT_TRUE(pilot_->waitForLine(exactly(packet), kWait)) << packet;
    }
    tower->sendLine("$PIEGLL_TWR:SERVER:1"); // for the server: not relayed
    // The logoff follows the "$PI" on the same connection. Once "#DA" has reached the pilot, a
    // relayed "$PI" would already be among its lines, so the loop below can prove that there is
    // none.
    tower->close();
    ASSERT_TRUE(pilot_->waitForLine("^#DAEGLL_TWR$", kWait));
    // rfind() with position 0 looks only at the start of the line, so a result of 0 means that the
    // line begins with "$PI".
    for (const std::string& l : pilot_->lines())
        EXPECT_NE(l.rfind("$PI", 0), 0u) << l;
}

TEST_F(ServerWithPilot, RelaysThePilotToTheControllerItAddresses)
{
    auto tower = controller("EGLL_TWR");
    auto ground = controller("EGLL_GND");
    // The position packet gives the tower its frequency, 18700. Its arrival at the pilot shows
    // that the server has handled it before the texts to frequencies are sent.
    tower->sendLine("%EGLL_TWR:18700:4:30:5:51.47:-0.46:0");
    ASSERT_TRUE(pilot_->waitForLine("^%EGLL_TWR", kWait));

    // The ground controller never sends a position, so no text to a frequency reaches it.
    // "@21500&@18700" reaches the tower through its second part, and "@12345" reaches neither
    // controller.
    const struct {
        const char* line;
        bool toTower, toGround;
    } cases[] = {
        {"$CQABC:EGLL_TWR:ATIS", true, false},
        {"#TMABC:EGLL_GND:request taxi", false, true},
        {"#TMABC:@21500&@18700:on frequency", true, false},
        {"#TMABC:*:to everyone", true, true},
        {"@N:ABC:1200:1:51.47000:-0.46000:300:0:0:0", true, true},
        {"#TMABC:@12345:elsewhere", false, false},
        {"$AXABC:SERVER:METAR:EGLL", false, false},
    };
    for (const auto& c : cases)
        pilot_->sendLine(c.line);
    // This marker goes to everyone and is sent last. Once both controllers have it, a line they
    // lack was not relayed, so the `false` cases can be checked without waiting for a time limit.
    pilot_->sendLine("#TMABC:*:end");
    ASSERT_TRUE(tower->waitForLine("end$", kWait));
    ASSERT_TRUE(ground->waitForLine("end$", kWait));
    // Whole lines are compared, so a packet changed on its way counts as not received.
    const auto received = [](const std::vector<std::string>& lines, const char* line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const auto& c : cases) {
        EXPECT_EQ(received(tower->lines(), c.line), c.toTower) << c.line;
        EXPECT_EQ(received(ground->lines(), c.line), c.toGround) << c.line;
    }
    // Both also keep what reached them for tests to check.
    EXPECT_TRUE(server_->waitForControllerLine("EGLL_TWR", "^\\$CQABC:EGLL_TWR:ATIS$", kWait));
    EXPECT_TRUE(received(server_->controllerLines("EGLL_GND"), "#TMABC:EGLL_GND:request taxi"));
}

TEST_F(ServerWithPilot, ATestPlaysAControllerThroughTheServer)
{
    ASSERT_TRUE(server_->addController("LFPG_APP", "De Gaulle Approach"));
    EXPECT_FALSE(server_->addController("LFPG_APP")) << "one callsign is on line once";
    ASSERT_TRUE(pilot_->waitForLine("^#AALFPG_APP:\\*:De Gaulle Approach$", kWait));

    // The result tells whether the callsign is on line: true for LFPG_APP, false for NOBODY, which
    // was never added. This packet also gives the frequency 21150 that the pilot's text is sent to
    // below.
    EXPECT_TRUE(server_->sendFromController("LFPG_APP", "%LFPG_APP:21150:5:100:5:49.0:2.5:0"));
    EXPECT_TRUE(server_->sendFromController("LFPG_APP", "#TDLFPG_APP:*:a packet pilots ignore"));
    EXPECT_TRUE(server_->sendFromController("LFPG_APP", "#CDLFPG_APP:*:another"));
    EXPECT_FALSE(server_->sendFromController("NOBODY", "%NOBODY:22800:4:30:5:0:0:0"));
    ASSERT_TRUE(pilot_->waitForLine("^%LFPG_APP:21150:", kWait));
    ASSERT_TRUE(pilot_->waitForLine("^#TDLFPG_APP:", kWait));
    ASSERT_TRUE(pilot_->waitForLine("^#CDLFPG_APP:", kWait));

    pilot_->sendLine("#TMABC:@21150:hello approach");
    EXPECT_TRUE(server_->waitForControllerLine("LFPG_APP", "^#TMABC:@21150:hello approach$", kWait));

    server_->removeController("LFPG_APP");
    EXPECT_TRUE(pilot_->waitForLine("^#DALFPG_APP$", kWait));
    EXPECT_FALSE(server_->sendFromController("LFPG_APP", "%LFPG_APP:21150:5:100:5:49.0:2.5:0"));
}

TEST_F(ServerWithPilot, RefusesASecondControllerOfTheSameCallsign)
{
    auto tower = controller("EGLL_TWR");
    LineClient twin(OwnLoopbackAddress(0), kServerPort);
    twin.sendLine("#AAEGLL_TWR:SERVER:Someone Else:9999:x:5:9");
    EXPECT_TRUE(twin.waitForLine("^\\$ERSERVER:EGLL_TWR:1:", kWait));
    // Sent after the refusal has arrived, so its relay to the pilot shows that the refusal did not
    // touch the first connection.
    EXPECT_TRUE(tower->sendLine("%EGLL_TWR:18700:4:30:5:51.47:-0.46:0"));
    EXPECT_TRUE(pilot_->waitForLine("^%EGLL_TWR", kWait)) << "the first one stays on line";
}

TEST(TestServer, AControllerConnectedFirstLeavesThePilotSlotFree)
{
    TestServer server(OwnLoopbackAddress(1));
    LineClient tower(OwnLoopbackAddress(1), kServerPort);
    tower.sendLine("#AAEGLL_TWR:SERVER:Jo Smith:5678:pass:5:9");
    ASSERT_TRUE(server.waitForController("EGLL_TWR", kWait));
    // A connection that logs on with "#AA" counts as a controller: it neither holds the pilot's
    // slot nor adds to connectionCount().
    EXPECT_FALSE(server.hasClient());
    EXPECT_EQ(server.connectionCount(), 0);

    LineClient pilot(OwnLoopbackAddress(1), kServerPort);
    ASSERT_TRUE(server.waitForClient(kWait));
    pilot.sendLine("#APABC:SERVER:1234:secret:1:9:3:Ann Lee EGLL");
    ASSERT_TRUE(server.waitForLine("^#APABC", kWait));
    EXPECT_EQ(server.pilotCallsign(), "ABC");
    tower.sendLine("#TMEGLL_TWR:ABC:hello");
    EXPECT_TRUE(pilot.waitForLine("^#TMEGLL_TWR:ABC:hello$", kWait));
}

TEST(TestServer, ASecondPilotWaitsForTheFirstToLeave)
{
    TestServer server(OwnLoopbackAddress(2));
    LineClient first(OwnLoopbackAddress(2), kServerPort);
    ASSERT_TRUE(server.waitForClient(kWait));
    LineClient second(OwnLoopbackAddress(2), kServerPort);
    // Sent while the first connection still holds the slot. The client sends it just once, so the
    // server must keep it until the slot is free.
    second.sendLine("#APXYZ:SERVER:1:2:1:9:3:held line");
    first.sendLine("#APABC:SERVER:1:2:1:9:3:first");
    ASSERT_TRUE(server.waitForLine("^#APABC", kWait));
    first.close();
    ASSERT_TRUE(server.waitForLine("^#APXYZ:.*held line$", kWait)) << "the waiting pilot's lines are kept";
    // The count covers the pilots served one after the other, not those still connected: the first
    // has left, yet it stands at 2.
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_TRUE(server.sendLine("$PISERVER:XYZ:1"));
    EXPECT_TRUE(second.waitForLine("^\\$PISERVER:XYZ:1$", kWait));
}

TEST_F(ServerWithPilot, AnswersWeatherRequestsFromItsTable)
{
    pilot_->sendLine("$AXABC:SERVER:METAR:LFPG");
    // The marker shows that the request before it was read while no table was set. Without this
    // wait, setWeather() could come first and the request would be answered.
    pilot_->sendLine("#TMABC:*:marker");
    ASSERT_TRUE(server_->waitForLine("marker$", kWait));
    WeatherTable table;
    table.setReport("LFPG", "LFPG DDHHMMZ 26008KT 9999 FEW030 17/09 Q1018");
    table.setWinds(
        "LFPG", "6000:0:260:12:10:0:12000:6000:270:22:0:0:24000:12000:280:38:-15:0:60000:24000:280:65:-45:0");
    server_->setWeather(table);

    // Station names match in either case, and "DDHHMMZ" is replaced by six digits and "Z". EGLL
    // has no report in this table, so it gets an error with code 9.
    const struct {
        const char* request;
        const char* answer;
    } cases[] = {
        {"$AXABC:SERVER:METAR:LFPG",
         "^\\$ARSERVER:ABC:METAR:LFPG [0-9]{6}Z 26008KT 9999 FEW030 17/09 Q1018$"},
        {"$AXABC:SERVER:METAR:lfpg", "^\\$ARSERVER:ABC:METAR:LFPG [0-9]{6}Z"},
        {"$AXABC:SERVER:METAR:EGLL", "^\\$ERSERVER:ABC:9:EGLL:"},
        {"#WXABC:SERVER:LFPG", "^#WDSERVER:ABC:6000:0:260:12:10:0:12000:"},
    };
    for (const auto& c : cases) {
        pilot_->sendLine(c.request);
        EXPECT_TRUE(pilot_->waitForLine(c.answer, kWait)) << c.request;
    }
    // Malformed requests and winds for an unknown station get no answer;
    // the server serves on.
    for (const char* ignored : {"$AX", "$AXABC:SERVER", "$AXABC:SERVER:METAR", "#WXABC:SERVER:EGLL", "#WX"})
        pilot_->sendLine(ignored);
    pilot_->sendLine("$AXABC:SERVER:METAR:LFPG");
    ASSERT_TRUE(pilot_->waitForLine("^\\$ARSERVER:ABC:METAR:LFPG", kWait));
    // Each comparison adds 0 or 1. Four answers belong to the cases and one to the last request,
    // which makes 5.
    std::size_t answers = 0;
    for (const std::string& line : pilot_->lines())
        answers += line.rfind("$AR", 0) == 0 || line.rfind("$ER", 0) == 0 || line.rfind("#WD", 0) == 0;
    EXPECT_EQ(answers, 5u) << "the request before the table was set, and the malformed ones, got none";
}

TEST(WeatherTable, ReadsAFileAndRefusesBrokenLines)
{
    const std::string path = ::testing::TempDir() + "weather_table_test.txt";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        // One text holds a comment, a line ending in CR LF, winds for "*" and an empty line, so
        // all of these must load without an error.
        std::fputs("# comment\nEGLL 171220Z 24010KT CAVOK 18/10 Q1020\r\nWINDS * 1:2:3:4:5:6\n\n", f);
        std::fclose(f);
    }
    const WeatherTable table = WeatherTable::fromFile(path);
    EXPECT_EQ(table.report("egll").value_or(""), "EGLL 171220Z 24010KT CAVOK 18/10 Q1020");
    // KJFK has no line of its own and gets the winds of "*". Reports have no such fallback, as the
    // next check shows.
    EXPECT_EQ(table.winds("KJFK").value_or(""), "1:2:3:4:5:6");
    EXPECT_FALSE(table.report("KJFK"));

    for (const char* broken : {"EGLL 171220Z 24010KT: Q1020\n", "WINDS EGLL\n"}) {
        // Mode "w" empties the file, so each broken line is read alone and must cause the
        // exception itself.
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(broken, f);
        std::fclose(f);
        EXPECT_THROW(WeatherTable::fromFile(path), std::runtime_error) << broken;
    }
    EXPECT_THROW(WeatherTable::fromFile(path + ".missing"), std::runtime_error);
}

TEST(WeatherTable, StampsReportsWithTheTimeTheyAreHandedOut)
{
    WeatherTable table;
    table.setReport("LFPG", "LFPG DDHHMMZ 26008KT");
    // tm counts years from 1900 and months from 0, so this is 7 March 2024, 09:05. timegm() reads
    // it as UTC whatever the local time zone, and the stamp pads each part to two digits: 070905Z.
    std::tm when{};
    when.tm_year = 124;
    when.tm_mon = 2;
    when.tm_mday = 7;
    when.tm_hour = 9;
    when.tm_min = 5;
    EXPECT_EQ(table.report("LFPG", timegm(&when)).value_or(""), "LFPG 070905Z 26008KT");
}

} // namespace
} // namespace corvane_test
