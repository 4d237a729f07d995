// A whole session with a controller on line, through the plug-in as the host
// loads it, the stand-in host and a test server that plays the controller:
// the ATC window, tuning to the tower, its ATIS answer switching TeamSpeak,
// messages both ways, the controller leaving and the server going away.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/net_fixture.h"

namespace corvane_test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kTower = "XYZ_TWR";
// The TeamSpeak address of the tower's channel as the host shows it.
constexpr const char* kTowerOnTeamSpeak =
    "^voice: teamspeak teamspeak://VOICE\\.TS\\.EXAMPLE\\.ORG\\?nickname=ABC123"
    "\\?loginname=1234\\?password=\\*\\*\\*\\*\\?channel=XYZ_TWR$";

class ControllerSession : public NetHost {
  protected:
    ControllerSession() : NetHost(1, Linking::Dynamic) {}

    void SetUp() override
    {
        NetHost::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        server_ = std::make_unique<TestServer>(serverAddress(0));
        openMainWindow();
        run("set-com1 121.5");
        Pilot pilot;
        pilot.callsign = "ABC123";
        ASSERT_NO_FATAL_FAILURE(logOn(*server_, pilot));
    }

    void TearDown() override
    {
        NetHost::TearDown();
        server_.reset();
    }

    // Runs frames until `done` holds; false after the time-out.
    bool runUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            runFor(0.05);
        }
        return true;
    }

    // Runs frames until the tower receives a matching line.
    bool awaitAtTower(const std::string& regex)
    {
        return runUntil([&] { return server_->waitForControllerLine(kTower, regex, 0.0); });
    }

    // The ATC window's rows as (position, frequency).
    std::vector<std::vector<std::string>> atcRows() { return host().window('cvTC')->find('atcL')->rows; }

    std::unique_ptr<TestServer> server_;
};

TEST_F(ControllerSession, TheTowerIsListedTunedAnsweredAndLeaves)
{
    const std::size_t before = consoleLines().size();
    ASSERT_TRUE(server_->addController(kTower, "Xyz Tower"));
    ASSERT_TRUE(server_->sendFromController(kTower, "%XYZ_TWR:18700:5:100:1:51.47:-0.46"));
    ASSERT_TRUE(waitForConsole("====> switched to UNICOM_CTR on 122\\.800 \\(expect ATIS\\)"));
    run("choose cvMN atc_ atcd");
    const std::vector<std::vector<std::string>> listed = {{"UNICOM_CTR", "122.800"}, {kTower, "118.700"}};
    EXPECT_TRUE(runUntil([&] { return atcRows() == listed; })) << testing::PrintToString(atcRows());
    // The controller's log-on "#AA" before its position is taken silently.
    EXPECT_THAT(consoleSince(before), ElementsAre("====> switched to UNICOM_CTR on 122.800 (expect ATIS)"));

    run("set-com1 118.7");
    EXPECT_TRUE(waitForConsole("====> switched to XYZ_TWR on 118\\.700 \\(expect ATIS\\)"));
    EXPECT_TRUE(awaitAtTower("^\\$CQABC123:XYZ_TWR:ATIS$"));

    ASSERT_TRUE(server_->sendFromController(kTower, "#TMXYZ_TWR:ABC123:voice.ts.example.org/xyz_twr"));
    EXPECT_TRUE(waitForConsole("\\[PRIVATE <XYZ_TWR>\\] voice\\.ts\\.example\\.org/xyz_twr"));
    // The library is asked to connect before the switch is told.
    EXPECT_TRUE(host().waitForOutput(kTowerOnTeamSpeak, kWait));
    EXPECT_TRUE(waitForConsole("----> switched TeamSpeak to XYZ_TWR"));

    run("set-text cvMN text .msg XYZ_TWR hello there");
    run("enter cvMN text");
    EXPECT_TRUE(awaitAtTower("^#TMABC123:XYZ_TWR:hello there$"));
    EXPECT_TRUE(waitForConsole("XYZ_TWR <-- hello there"));

    run("set-text cvMN text good day");
    run("enter cvMN text");
    EXPECT_TRUE(awaitAtTower("^#TMABC123:@18700:good day$"));
    EXPECT_TRUE(server_->waitForLine("^#TMABC123:@18700:good day$", kWait));
    EXPECT_TRUE(waitForConsole("ABC123: good day"));

    server_->removeController(kTower);
    const std::vector<std::vector<std::string>> unicomOnly = {{"UNICOM_CTR", "122.800"}};
    EXPECT_TRUE(runUntil([&] { return atcRows() == unicomOnly; })) << testing::PrintToString(atcRows());

    server_.reset();
    EXPECT_TRUE(waitForConsole("Connection to server lost"));
    for (const std::string& line : outputLines(""))
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(ControllerSession, AnAtisInReplyLinesIsShownAndItsVoiceAddressSwitches)
{
    // Controllers on independently written servers answer this way.
    server_->setStyle(ServerStyle::Independent);
    server_->setControllerAtis(kTower, {"voice.ts.example.org/xyz_twr",
                                        {"XYZ tower 118.700, information ALPHA", "Runway 27R: expect ILS"},
                                        "2200Z"});
    ASSERT_TRUE(server_->addController(kTower, "Xyz Tower"));
    ASSERT_TRUE(server_->sendFromController(kTower, "%XYZ_TWR:18700:5:100:1:51.47:-0.46"));
    ASSERT_TRUE(waitForConsole("====> switched to UNICOM_CTR on 122\\.800 \\(expect ATIS\\)"));
    const std::size_t before = consoleLines().size();

    run("set-com1 118.7");
    EXPECT_TRUE(awaitAtTower("^\\$CQABC123:XYZ_TWR:ATIS$"));
    // The voice address comes first.
    EXPECT_TRUE(host().waitForOutput(kTowerOnTeamSpeak, kWait));
    EXPECT_TRUE(waitForConsole("\\[ATIS <XYZ_TWR>\\] Runway 27R: expect ILS$"));
    runFor(0.3);
    EXPECT_THAT(consoleSince(before), ElementsAre("====> switched to XYZ_TWR on 118.700 (expect ATIS)",
                                                  "----> switched TeamSpeak to XYZ_TWR",
                                                  "[ATIS <XYZ_TWR>] XYZ tower 118.700, information ALPHA",
                                                  "[ATIS <XYZ_TWR>] Runway 27R: expect ILS"));

    // Reply lines for another pilot, of another query or of another kind
    // show nothing, nor does a second voice address switch again.
    const char* others[] = {"$CRXYZ_TWR:DEF:ATIS:T:not for us", "$CRXYZ_TWR:ABC123:C?:118.700",
                            "$CRXYZ_TWR:ABC123:ATIS:Z:2200Z", "$CRXYZ_TWR:ABC123:ATIS:E:4",
                            "$CRXYZ_TWR:ABC123:ATIS:V:rw.example.org/xyz"};
    for (const char* line : others)
        ASSERT_TRUE(server_->sendLine(line));
    ASSERT_TRUE(server_->sendLine("#TMSUP:*:after the replies"));
    ASSERT_TRUE(waitForConsole("after the replies$"));
    EXPECT_EQ(consoleSince(before).size(), 5u) << testing::PrintToString(consoleSince(before));
}

TEST_F(ControllerSession, PacketsThisClientDoesNotUseAreTakenSilently)
{
    // Sent by the network's own server; a broadcast after each shows that
    // it was handled, in order, and printed nothing.
    const char* lines[] = {
        "#TDSERVER:*:Network maintenance at 2200z",
        "#CDSERVER:ABC123:0",
        "#AAOBS_CTR:*:Observer:1000:pw:1:9",
        "#DLSERVER:*:0:0",
    };
    for (const char* line : lines) {
        const std::size_t before = consoleLines().size();
        ASSERT_TRUE(server_->sendLine(line));
        ASSERT_TRUE(server_->sendLine("#TMSUP:*:after the packet"));
        EXPECT_TRUE(waitForConsole("after the packet")) << line;
        EXPECT_THAT(consoleSince(before), ElementsAre("after the packet")) << line;
    }
    EXPECT_THAT(outputLines("alert: "), IsEmpty());
}

} // namespace
} // namespace corvane_test
