// Other pilots on a server written independently of this project: it
// refuses the aircraft model exchange and tells when a pilot logs off.
// Through the real plug-in and stand-in host (two corvane-host programs on
// such a server: two_pilots_test.cpp).
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "core/settings.h"
#include "net/model_requests.h"
#include "support/independent_server.h"
#include "support/traffic_fixture.h"
#include "traffic/traffic_list.h"

namespace {

using corvane_test::ServerStyle;
using corvane_test::TrafficHost;
using testing::Contains;
using testing::Not;

// Sets the test server to its independent style, logs the user on as ABC123 and delivers packets
// as if other pilots had sent them. The results are read at three places: the lines the server
// received, the console, and the objects and traffic list on the user's side. Tests call start()
// first and, where earlier console output would disturb a check, note the number of lines printed
// so far and look only at those after it.
constexpr const char* kRefusedLine =
    "This server does not pass on aircraft model requests: other pilots keep the default model";

std::string report(const std::string& callsign, double lat, double lon)
{
    char text[160];
    // Five decimals turn 48.01 into 48.01000. snprintf() cuts off what does not fit into `text`
    // and still ends it with a null.
    std::snprintf(text, sizeof text, "@N:%s:1200:1:%.5f:%.5f:3500:120:1024:0", callsign.c_str(), lat, lon);
    return text;
}

long countMatching(const std::vector<std::string>& lines, const std::string& regex)
{
    const std::regex pattern(regex);
    // regex_search() accepts a match anywhere in the line, so a pattern for a packet's code needs
    // its own "^".
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return std::regex_search(line, pattern); });
}

class IndependentServer : public TrafficHost {
  protected:
    void SetUp() override
    {
        TrafficHost::SetUp();
        // A skip or a fatal failure in the base SetUp() returns only from that function, so it
        // must be asked for here before server_ and host() are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        server_->setStyle(ServerStyle::Independent);
        host().setUserPosition(48.0, 2.0, 3000);
        run("choose cvMN mp__ mp20");
    }
    // Logs on and reports once, so that others are measured from here.
    void start()
    {
        // A failed ASSERT inside logOn() would return from logOn() alone; this macro ends start()
        // as well. The tests wrap start() in it for the same reason.
        ASSERT_NO_FATAL_FAILURE(logOn("ABC123"));
        nextReport();
    }
};

TEST_F(IndependentServer, RefusedModelRequestsAreToldOnceNeitherEchoedNorSentAgain)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::size_t printed = consoleLines().size();
    deliver(report("XYZ789", 48.01, 2.01));
    ASSERT_TRUE(awaitLine("^#CVABC123:XYZ789:PIR$"));
    // The refusal comes after the next packet, here the position report.
    nextReport();
    ASSERT_TRUE(waitForConsole(kRefusedLine));
    // After the refusal, neither a new pilot nor a request from RRR222 may lead to another "#CV"
    // packet. The count of 1 further down, the request to XYZ789, covers both.
    deliver(report("QQQ111", 48.02, 2.02));
    deliver("#CVRRR222:ABC123:PIR");
    // A late refusal of an earlier request is taken silently too.
    deliver(corvane_test::SyntaxErrorLine("ABC123"));
    nextReport();
    settle();

    const std::vector<std::string> shown = consoleSince(printed);
    EXPECT_EQ(countMatching(shown, "^This server does not pass on"), 1) << testing::PrintToString(shown);
    // Packets begin with "@", "#" or "$", so a console line that does so would be one echoed after
    // an error.
    for (const std::string& line : shown)
        EXPECT_THAT(line, Not(testing::MatchesRegex("^[@#$].*"))) << "an echo of a packet";
    EXPECT_EQ(countMatching(server_->lines(), "^#CV"), 1);
    const auto shownObjects = objects();
    // Two objects and not three: RRR222 sent a request but never a position. Both keep the C172
    // file, as no model was exchanged.
    ASSERT_EQ(shownObjects.size(), 2u);
    for (const auto& o : shownObjects)
        EXPECT_EQ(o.modelFile, "cvdat\\C172.cvx") << o.name;
}

TEST_F(IndependentServer, AnotherSyntaxErrorStillShowsTheLastPacketSent)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // No model request has been sent in this session, so the same kind of error must not be taken
    // for a refusal. The console shows the last packet sent, the position report from start().
    deliver("$ERserver:ABC123:004::Syntax error");
    EXPECT_THAT(consoleLines(), Contains(testing::ContainsRegex("^@[NSY]:ABC123:")));
    EXPECT_THAT(consoleLines(), Not(Contains(kRefusedLine)));
}

TEST_F(IndependentServer, ModelInfoCodeNamesTheCodeSentAndReceived)
{
    // Written before start(), so that the logon already finds the code in the settings.
    WriteSettingString(kModelInfoCodeKey, "#XV");
    ASSERT_NO_FATAL_FAILURE(start());
    deliver(report("XYZ789", 48.01, 2.01));
    ASSERT_TRUE(awaitLine("^#XVABC123:XYZ789:PIR$"));
    deliver("#XVXYZ789:ABC123:PI:X:0:1:B738");
    // This names another model under the usual code and comes last. If it were still accepted, the
    // object would show A320 instead of B738.
    deliver("#CVXYZ789:ABC123:PI:X:0:1:A320");
    const auto shown = objects();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].modelFile, "cvdat\\B738.cvx");
    deliver("#XVQQQ111:ABC123:PIR");
    EXPECT_TRUE(awaitLine("^#XVABC123:QQQ111:PI:X:0:1:C172$"));
    EXPECT_EQ(countMatching(server_->lines(), "^#CV"), 0);
    // This server knows no "#XV" either: the refusal is told the same way.
    nextReport();
    EXPECT_TRUE(waitForConsole(kRefusedLine));
}

TEST_F(IndependentServer, ModelInfoCodesThatAreNoCodeOrAnotherPacketsAreRefused)
{
    const char* const kNotACode = "it is not '#' or '$' and two capital letters";
    const char* const kTaken = "another packet has that code";
    // The first six values break the form: small letters, no leading sign, three letters, a wrong
    // sign, a digit, nothing at all. "#TM" and "$ER" have the right form but belong to texts and
    // errors.
    const struct {
        const char* value;
        const char* reason;
    } cases[] = {
        {"#cv", kNotACode}, {"CV", kNotACode}, {"#CVX", kNotACode}, {"%CV", kNotACode},
        {"#C1", kNotACode}, {"", kNotACode},   {"#TM", kTaken},     {"$ER", kTaken},
    };
    int pilot = 0;
    for (const auto& c : cases) {
        WriteSettingString(kModelInfoCodeKey, c.value);
        ASSERT_NO_FATAL_FAILURE(start()) << c.value;
        const std::string line =
            std::string("ModelInfoCode \"") + c.value + "\" refused (" + c.reason + "): \"#CV\" is used";
        EXPECT_THAT(consoleLines(), Contains(line)) << c.value;
        // A new callsign in each round, XYZ101 to XYZ108, so that a request from an earlier round
        // cannot satisfy the wait.
        const std::string callsign = "XYZ" + std::to_string(100 + ++pilot);
        deliver(report(callsign, 48.01, 2.01));
        EXPECT_TRUE(awaitLine("^#CVABC123:" + callsign + ":PIR$")) << c.value;
        run("choose cvMN cnmn disc");
        // The next round logs on again, so the server must first have seen this connection close.
        ASSERT_TRUE(server_->waitForClientClosed(corvane_test::kWait)) << c.value;
    }
}

TEST_F(IndependentServer, PilotWhoLogsOffLeavesAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    deliver(report("XYZ789", 48.01, 2.01));
    deliver(report("QQQ111", 48.02, 2.02));
    // Both must be listed before the logoff, or the count of 1 afterwards would prove nothing.
    ASSERT_EQ(trafficList().Count(), 2);
    const std::size_t printed = consoleLines().size();
    server_->pilotLoggedOff("XYZ789", "222222");
    settle();
    EXPECT_EQ(consoleSince(printed), std::vector<std::string>{"Removing acft: XYZ789 (left the network)"});
    ASSERT_EQ(trafficList().Count(), 1);
    EXPECT_STREQ(trafficList().CallsignAt(0), "QQQ111");
    const auto shown = objects();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].name, "QQQ111");
    const auto popup = host().window('cvMN')->find('spMg')->items;
    for (const auto& item : popup)
        EXPECT_NE(item.text, "XYZ789");

    // A pilot without a user identifier, one not listed, the pilot itself
    // and a packet without a callsign.
    server_->pilotLoggedOff("QQQ111");
    for (const char* line : {"#DPNOBODY:1", "#DPABC123:1", "#DP"})
        deliver(line);
    EXPECT_EQ(trafficList().Count(), 0);
    // The exact list shows that the three packets in the loop removed nobody and printed nothing.
    EXPECT_EQ(consoleSince(printed), (std::vector<std::string>{"Removing acft: XYZ789 (left the network)",
                                                               "Removing acft: QQQ111 (left the network)"}));
}

} // namespace
