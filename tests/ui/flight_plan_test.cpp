// The flight plan window and "$FP", through the stand-in host and a test
// server on loopback.
#include <gmock/gmock.h>

#include "support/net_fixture.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

using corvane_test::kWait;
using corvane_test::NetHost;
using corvane_test::TestServer;
using host::Tag;

// Starts each test with the main window open, since the plan window is opened from its menu.
class FlightPlanWindow : public NetHost {
  protected:
    FlightPlanWindow() : NetHost(1) {}
    void SetUp() override
    {
        NetHost::SetUp();
        openMainWindow();
    }
    void openPlan() { run("choose cvMN atc_ fpln"); }
    // Reads the plan window as it stands now, so the window must be open.
    std::string field(Tag component) const { return host_->window('cvFP')->find(component)->text; }
    // The fields of the last "$FP" after its code.
    std::vector<std::string> sentPlan(TestServer& server)
    {
        std::string line;
        EXPECT_TRUE(awaitLine(server, "^\\$FP", kWait, &line));
        std::vector<std::string> fields;
        // Skips the three characters of "$FP"; the first field follows them without a colon.
        std::size_t start = 3;
        // Cuts at every colon and keeps empty fields: "$FPABC:SERVER:I::0" gives ABC, SERVER, I,
        // an empty field and 0. The part after the last colon is added below the loop, so there is
        // one field more than there are colons.
        for (std::size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
            fields.push_back(line.substr(start, colon - start));
        fields.push_back(line.substr(start));
        return fields;
    }
};

TEST_F(FlightPlanWindow, ProposedTimeIsTenMinutesLater)
{
    // The cases cover the carries: 14:50 moves into the next hour, 09:59 becomes 10:09, and 23:55
    // passes midnight to 00:05. 14:49 is the last minute that stays within its hour.
    const struct {
        const char* now;
        const char* actual;
        const char* proposed;
    } cases[] = {{"23:55", "2355", "0005"},
                 {"14:49", "1449", "1459"},
                 {"14:50", "1450", "1500"},
                 {"00:00", "0000", "0010"},
                 {"09:59", "0959", "1009"}};
    for (const auto& c : cases) {
        run(std::string("time ") + c.now);
        openPlan();
        EXPECT_EQ(field('actT'), c.actual) << c.now;
        EXPECT_EQ(field('estT'), c.proposed) << c.now;
        // Closes the window, so that the next round opens it afresh and reads the new time.
        run("click cvFP cnBn");
    }
}

TEST_F(FlightPlanWindow, EmptyPlanWithoutHostPlanShowsEmptyFields)
{
    openPlan();
    for (Tag component : {'depP', 'dest', 'crzA', 'fplA'})
        EXPECT_EQ(field(component), "") << host::tagToText(component);
    // The speed is a number and shows 0 where the text fields stay empty. Rules and aircraft have
    // defaults as well.
    EXPECT_EQ(field('_tas'), "0");
    EXPECT_EQ(host_->window('cvFP')->find('ifrB')->check, 1);
    EXPECT_EQ(field('acID'), "C172.cvx");
}

TEST_F(FlightPlanWindow, HostPlanFillsTheEmptyFields)
{
    const std::string plan = dir_.file("plan.txt");
    // Holds one waypoint of each kind, so that the route shows which kinds are taken.
    corvane_test::writeFile(plan, "departure LFPG\ndestination EGLL\n"
                                  "waypoint airport LFPG 0 392\n"
                                  "waypoint navaid CTL 400 31000\n"
                                  "waypoint fix ABNUR 400 31000\n"
                                  "waypoint user HOME 300 5000\n"
                                  "waypoint airport EGLL 0 83\n");
    run("load-flightplan " + plan);
    openPlan();
    EXPECT_EQ(field('depP'), "LFPG");
    EXPECT_EQ(field('dest'), "EGLL");
    // The highest altitude among the waypoints.
    EXPECT_EQ(field('crzA'), "31000");
    // A foot per second is about 0.5925 knots, so 400 make 236.99; the fraction is cut off, not
    // rounded.
    EXPECT_EQ(field('_tas'), "236"); // 400 ft/s
    // Only the navaid and the fix enter the route, each followed by a blank. The airports and the
    // user point are left out.
    EXPECT_EQ(field('fplA'), "CTL ABNUR ");
}

TEST_F(FlightPlanWindow, NotConnectedKeepsThePlanAndCloses)
{
    openPlan();
    // Typed in small letters, so that the capitals after reopening show a stored value and not the
    // old text of the field.
    run("set-text cvFP rmrk hello");
    run("click cvFP okBn");
    EXPECT_EQ(consoleLines().back(), "You must be connected first");
    EXPECT_FALSE(host_->isWindowOpen('cvFP'));
    openPlan();
    EXPECT_EQ(field('rmrk'), "HELLO");
}

// Adds a server and a finished log-on to the window tests.
class FlightPlanSent : public FlightPlanWindow {
  protected:
    void SetUp() override
    {
        FlightPlanWindow::SetUp();
        logOn(server);
    }
    // The base class is built before this member, so its address is ready. As a member the server
    // exists before SetUp logs on, and it outlasts TearDown.
    TestServer server{serverAddress()};
};

TEST_F(FlightPlanSent, ResendBeforeAnyPlanSendsSixteenDefaultFields)
{
    // Resends without ever opening the plan window, so no field has been filled from the host or
    // the clock: even the times are 0 and the aircraft is empty. After ABC come sixteen fields.
    run("choose cvMN atc_ rpln");
    EXPECT_THAT(sentPlan(server), testing::ElementsAre("ABC", "SERVER", "I", "", "0", "", "0", "0", "", "",
                                                       "0", "0", "0", "0", "", "", ""));
    EXPECT_EQ(consoleLines().back(), "Flight Plan Sent");
}

TEST_F(FlightPlanSent, SendButtonStoresAndSendsTheFieldsUpperCased)
{
    // The proposed time is ten minutes on, at 00:05, and is sent as the number 5 without its
    // leading zeros.
    run("time 23:55");
    openPlan();
    run("check cvFP svfB 1");
    run("set-text cvFP _tas 120kt");
    run("set-text cvFP depP lfpg");
    run("set-text cvFP crzA fl085");
    run("set-text cvFP dest egll");
    run("set-text cvFP enrH 1");
    run("set-text cvFP enrM 05");
    run("set-text cvFP fueH 4");
    run("set-text cvFP fueM x");
    run("set-text cvFP altA egkk");
    run("set-text cvFP rmrk first flight");
    run("set-text cvFP fplA ctl abnur");
    run("click cvFP okBn");
    // Numbers are read from the front of the text: "120kt" gives 120, "05" gives 5 and "x" gives
    // 0. The cruise altitude goes out as typed, in small letters, while the other text fields are
    // turned into capitals.
    EXPECT_THAT(sentPlan(server),
                testing::ElementsAre("ABC", "SERVER", "S", "C172.cvx", "120", "LFPG", "5", "2355", "fl085",
                                     "EGLL", "1", "5", "4", "0", "EGKK", "FIRST FLIGHT", "CTL ABNUR"));
    EXPECT_EQ(consoleLines().back(), "Flight Plan Sent");
    EXPECT_FALSE(host_->isWindowOpen('cvFP'));
}

TEST_F(FlightPlanSent, RulesFollowTheRadioButtons)
{
    const struct {
        const char* button; // null: every button off
        const char* rules;
    } cases[] = {{"vfrB", "V"}, {"svfB", "S"}, {"ifrB", "I"}, {nullptr, "I"}};
    // The order of the cases matters: the last one turns off the button that the case before it
    // turned on, which leaves none set, and the rules fall back to "I".
    for (const auto& c : cases) {
        openPlan();
        if (c.button != nullptr)
            run(std::string("check cvFP ") + c.button + " 1");
        else
            run("check cvFP ifrB 0");
        run("click cvFP okBn");
        // The rules are the third field, after the sender and SERVER; at() throws if the line has
        // fewer.
        EXPECT_EQ(sentPlan(server).at(2), c.rules) << (c.button ? c.button : "none");
    }
}

} // namespace
