// The service packets of a logged-on pilot (callsign ABC): "$ER", "$PI",
// "$PO", "$CQ" and "$!!", from a real server through the dispatcher.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "core/host.h"
#include "net/session.h"
#include "support/net_fixture.h"

namespace corvane_test {
namespace {

// Runs a logged-on plug-in against a test server and checks what it prints, sends and plays for
// each service packet. Most tests call logOnTo once and then pass packets to handle, which needs
// the server_ that logOnTo creates. Console lines, server lines and sounds pile up over a test, so
// counts are taken before a packet and compared afterwards. The test that removes the pilot works
// without handle, because a closed session could not answer its marker.
class Service : public NetHost {
  protected:
    // The tests below use the server indexes 0 to 7, one index each.
    Service() : NetHost(8) {}

    // Logs on to server `index` as ABC with the password "secret".
    void logOnTo(int index)
    {
        server_ = std::make_unique<TestServer>(serverAddress(index));
        openMainWindow();
        // The default Pilot is the one that the expected texts spell out: ABC, 1234, "secret", Ann
        // Lee, EGLL.
        logOn(*server_, Pilot(), index);
    }

    // Sends the line, then a ping as a marker, and runs frames until the
    // marker is answered: the line has been handled by then. Returns the
    // console lines printed meanwhile and what the plug-in sent before its
    // answer to the marker.
    struct Handled {
        std::vector<std::string> console;
        std::vector<std::string> sent;
    };
    Handled handle(const std::string& line)
    {
        // Both counts are taken before anything is sent, so lines from the log-on or from earlier
        // packets are not reported again.
        const std::size_t printed = consoleLines().size();
        const std::size_t received = server_->lines().size();
        server_->sendLine(line);
        server_->sendLine("$PIMARK:ABC:marker");
        Handled handled;
        // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in
        // a function that returns one. The caller gets an empty result and goes on.
        if (!awaitLine(*server_, "^\\$POABC:MARK:marker$")) {
            ADD_FAILURE() << "no answer to the marker after " << line;
            return handled;
        }
        const auto console = consoleLines();
        // Every "PONG Sent" is dropped, the tested ping's as well as the marker's, so a test that
        // cares about them must count them in the console itself.
        for (std::size_t i = printed; i < console.size(); ++i)
            if (console[i] != "PONG Sent")
                handled.console.push_back(console[i]);
        const auto lines = server_->lines();
        // The last line is taken to be the marker's answer and left out: with 5 lines before and 7
        // now, only the one at index 5 is kept.
        for (std::size_t i = received; i + 1 < lines.size(); ++i)
            handled.sent.push_back(lines[i]);
        return handled;
    }

    int soundCount(const std::string& file) const
    {
        int count = 0;
        // The name is searched for anywhere in the line, so "ATTN.WAV" also counts each
        // "MYATTN.WAV". Callers that want the plain sound subtract the second count.
        for (const std::string& sound : outputLines("sound: "))
            count += sound.find(file) != std::string::npos;
        return count;
    }

    std::unique_ptr<TestServer> server_;
};

using Lines = std::vector<std::string>;

TEST_F(Service, ServerErrorsByNumber)
{
    // An expected {""} is one blank console line, while {} is no line at all. The number may have
    // a space before it, an empty one acts like 0, and fields after it are ignored. If the number
    // field is missing altogether, the handler ends in its exception line and no alert sounds.
    const struct {
        const char* packet;
        Lines console;
        bool personalAlert;
        bool asksWeather;
    } cases[] = {
        {"$ERserver:ABC:1", {"Error: Callsign in use"}, true, false},
        {"$ERserver:ABC:6:extra:fields", {"Error: Invalid ID or Password"}, true, false},
        {"$ERserver:ABC: 13", {"ID / Password currently suspended"}, true, false},
        {"$ERserver:ABC:0", {""}, true, false},
        // No weather for the station: the next station is asked.
        {"$ERserver:ABC:9", {}, false, true},
        {"$ERserver:ABC:14", {"Error: unknown server error number 14"}, true, false},
        {"$ERserver:ABC:-1", {"Error: unknown server error number -1"}, true, false},
        {"$ERserver:ABC:", {""}, true, false},
        {"$ERserver:ABC", {"handleER - Corvane: Exception caught. Notify author."}, false, false},
    };
    logOnTo(0);
    // The first alert loads its sound; the host need not play that one.
    handle("$ERserver:ABC:2");
    for (const auto& c : cases) {
        // The sound total keeps growing from case to case, so each case is measured against its
        // own starting value.
        const int alerts = soundCount("MYATTN.WAV");
        const Handled handled = handle(c.packet);
        EXPECT_EQ(handled.console, c.console) << c.packet;
        EXPECT_EQ(soundCount("MYATTN.WAV"), alerts + (c.personalAlert ? 1 : 0)) << c.packet;
        if (c.asksWeather) {
            ASSERT_EQ(handled.sent.size(), 1u) << c.packet;
            // Only the start of the request is compared, which leaves the choice of station open.
            EXPECT_EQ(handled.sent[0].rfind("$AXABC:SERVER:METAR:", 0), 0u) << handled.sent[0];
        } else {
            EXPECT_TRUE(handled.sent.empty()) << c.packet;
        }
    }
}

TEST_F(Service, SyntaxErrorShowsTheLastPacketSentWithTheLogOnPasswordMasked)
{
    logOnTo(1);
    // "004" is read as 4. The log-on is still the last packet sent here, because the marker is
    // answered only after the error has been handled.
    EXPECT_EQ(handle("$ERserver:ABC:004").console, Lines{"#APABC:SERVER:1234:******:1:9:3:Ann Lee EGLL"});
    // The marker's answer was the last packet written since.
    EXPECT_EQ(handle("$ERserver:ABC:4").console, Lines{"$POABC:MARK:marker"});
}

TEST_F(Service, PingsToThePilotOrToEveryoneAreAnswered)
{
    // "*", "*P" and the exact callsign reach the pilot, and "abc" does not. A ping to ABC is
    // echoed even with a single word or an empty field, but one to "*" with just two fields after
    // it ends in the exception line, unanswered.
    const struct {
        const char* ping;
        Lines sent;
        Lines console;
    } cases[] = {
        {"$PIXYZ:*:9:5:7", {"$POABC:XYZ:9:5:7"}, {}},
        {"$PIXYZ:*P:9:5:7", {"$POABC:XYZ:9:5:7"}, {}},
        {"$PIXYZ:ABC:hello", {"$POABC:XYZ:hello"}, {}},
        {"$PIXYZ:ABC:", {"$POABC:XYZ:"}, {}},
        {"$PIXYZ:DEF:9:5:7", {}, {}},
        {"$PIXYZ:abc:9:5:7", {}, {}},
        {"$PIXYZ:*:9:5", {}, {"****> handlePI - Corvane: Exception caught. Notify author."}},
        {"$PIXYZ:*", {}, {"****> handlePI - Corvane: Exception caught. Notify author."}},
    };
    // Counts over the whole console because handle removes these lines. An answered ping must
    // raise the total by two, its own and the marker's, and an unanswered one by one.
    const auto pongsSent = [&] {
        std::size_t n = 0;
        for (const auto& line : consoleLines())
            n += line == "PONG Sent";
        return n;
    };
    logOnTo(2);
    for (const auto& c : cases) {
        const std::size_t pongs = pongsSent();
        const Handled handled = handle(c.ping);
        EXPECT_EQ(handled.sent, c.sent) << c.ping;
        EXPECT_EQ(handled.console, c.console) << c.ping;
        EXPECT_EQ(pongsSent() - pongs, c.sent.size() + 1)
            << c.ping << ": one \"PONG Sent\" per answer (and the marker)";
    }
}

TEST_F(Service, PingRepliesGiveTheRoundTripTime)
{
    logOnTo(3);
    // The reply carries a local time ten seconds in the past. The pattern below also accepts 11,
    // since the clock may tick over before the reply is handled.
    std::time_t sent = std::time(nullptr) - 10;
    std::tm local{};
    localtime_r(&sent, &local);
    char reply[64];
    std::snprintf(reply, sizeof reply, "$POXYZ:ABC:%d:%d:%d", local.tm_hour, local.tm_min, local.tm_sec);
    const Handled timed = handle(reply);
    ASSERT_EQ(timed.console.size(), 1u);
    EXPECT_TRUE(std::regex_match(timed.console[0], std::regex("1[01]\\.0000 seconds to receive PONG")))
        << timed.console[0];

    // Sent once before counting, so that the sound has already been used when the second reply is
    // measured, as with the first alert in the error test.
    handle("$POXYZ:ABC:12");
    const int attention = soundCount("ATTN.WAV") - soundCount("MYATTN.WAV");
    EXPECT_EQ(handle("$POXYZ:ABC:12").console,
              Lines{"Receiver XYZ is running FS2000. PING reply is buggy there."});
    EXPECT_EQ(soundCount("ATTN.WAV") - soundCount("MYATTN.WAV"), attention + 1);

    // The number of fields after the callsign decides the outcome: three give a time, one gives
    // the FS2000 line, and none or two give a notice from the host and nothing in the console.
    const std::size_t notices = outputLines("notice: ").size();
    EXPECT_EQ(handle("$POXYZ:ABC").console, Lines{});
    EXPECT_EQ(handle("$POXYZ:ABC:1:2").console, Lines{});
    const auto shown = outputLines("notice: ");
    // Must hold before back() is called, which is undefined on an empty vector.
    ASSERT_EQ(shown.size(), notices + 2);
    EXPECT_EQ(shown.back(), "Corvane for FS2000 is BUGGY! Can't respond to PING properly.");

    EXPECT_EQ(handle("$POXYZ:DEF:1:2:3").console, Lines{}) << "a reply to another pilot";
    EXPECT_EQ(handle("$POXYZ:*:1:2:3").console, Lines{}) << "replies go to the pinger only";
    EXPECT_EQ(handle("$POXYZ").console, Lines{"****> handlePO - Corvane: Exception caught. Notify author."});
}

TEST_F(Service, QueriesForInformationAreAnsweredAndOthersAreNot)
{
    logOnTo(4);
    // The array starts zeroed and its last byte is held back from gethostname, so the name stays
    // terminated even if it is cut short.
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    const Handled info = handle("$CQXYZ:ABC:INF");
    ASSERT_EQ(info.sent.size(), 1u);
    std::smatch match;
    // match refers into info.sent[0] and does not copy it, so info has to stay alive and unchanged
    // while match is read.
    ASSERT_TRUE(std::regex_match(info.sent[0], match,
                                 std::regex("#TMABC:XYZ:PID= 1234 V3\\.1 IP=(.*) \\((127\\.[0-9.]+)\\) "
                                            "FSVER=Fly!2 \\(Ann Lee\\)")))
        << info.sent[0];
    EXPECT_EQ(match[1], name);

    // "#TMABC:XYZ:" is 11 characters long, so substr(11) is the information text itself, and a
    // broadcast query must bring the same answer as a direct one. "INFO" is accepted like "INF",
    // but lower case is not.
    const struct {
        const char* query;
        Lines sent;
        Lines console;
    } cases[] = {
        {"$CQXYZ:*:INFO", {"#TMABC:XYZ:" + info.sent[0].substr(11)}, {}},
        {"$CQXYZ:*P:INF", {"#TMABC:XYZ:" + info.sent[0].substr(11)}, {}},
        {"$CQXYZ:ABC:ATIS", {}, {}},
        {"$CQXYZ:ABC:inf", {}, {}},
        {"$CQXYZ:DEF:INF", {}, {}},
        {"$CQXYZ:ABC", {}, {"*****> handleCQ - Corvane: Exception caught. Notify author."}},
    };
    for (const auto& c : cases) {
        const Handled handled = handle(c.query);
        EXPECT_EQ(handled.sent, c.sent) << c.query;
        EXPECT_EQ(handled.console, c.console) << c.query;
    }
}

TEST_F(Service, RemovalOfAnotherPilotIsIgnored)
{
    logOnTo(5);
    EXPECT_EQ(handle("$!!SERVER:DEF:bye").console, Lines{});
    // Unlike pings and queries, a removal addressed to "*" does not apply to the pilot.
    EXPECT_EQ(handle("$!!SERVER:*:bye").console, Lines{});
    EXPECT_TRUE(ServerSessionConnected());
}

TEST_F(Service, RemovalOfThePilotClosesTheSession)
{
    // A removal without a reason prints the exception line instead of the reason, yet it must
    // close the session just the same.
    const struct {
        const char* packet;
        const char* line;
    } cases[] = {
        {"$!!SERVER:ABC:Abusive behaviour", "You have been removed by: Abusive behaviour"},
        {"$!!SERVER:ABC", "*****> handle!! - Corvane: Exception caught. Notify author."},
    };
    openMainWindow();
    for (const auto& c : cases) {
        // Declared inside the loop so that it is destroyed at the end of each pass, before the
        // next pass listens on the same address.
        TestServer server(serverAddress(6));
        logOn(server, Pilot(), 6);
        server.sendLine("$POXYZ:ABC:12");
        ASSERT_TRUE(waitForConsole("Receiver XYZ is running FS2000"));
        const int attention = soundCount("ATTN.WAV") - soundCount("MYATTN.WAV");
        server.sendLine(c.packet);
        // waitForConsole takes a pattern, so the asterisks of the expected line need a backslash;
        // "$&" puts back the character that was matched.
        EXPECT_TRUE(waitForConsole(std::regex_replace(c.line, std::regex("[*!]"), "\\$&"))) << c.packet;
        EXPECT_FALSE(ServerSessionExists()) << c.packet;
        EXPECT_EQ(ServerThreadsRunning(), 0);
        EXPECT_TRUE(server.waitForClientClosed(kWait)) << c.packet;
        // Only the line that starts with "You" comes with the attention sound; the exception path
        // is silent.
        const int played = std::string(c.line).rfind("You", 0) == 0 ? 1 : 0;
        EXPECT_EQ(soundCount("ATTN.WAV") - soundCount("MYATTN.WAV"), attention + played) << c.packet;
    }
}

TEST_F(Service, FrequencyQueriesAreAnsweredWithTheTunedCom1)
{
    logOnTo(7);
    host::ObjectRef aircraft{};
    HostGetUserObject(&aircraft);
    HostSetRadioValue(&aircraft, 1, 1, 122.8);
    // The frequency is written with three decimals, 122.8 as "122.800" and 118.05 as "118.050".
    // The answer repeats "C?" even when the query said "C?FREQ".
    EXPECT_EQ(handle("$CQXYZ:ABC:C?").sent, Lines{"$CRABC:XYZ:C?:122.800"});
    HostSetRadioValue(&aircraft, 1, 1, 118.05);
    EXPECT_EQ(handle("$CQXYZ:*:C?FREQ").sent, Lines{"$CRABC:XYZ:C?:118.050"});
    EXPECT_EQ(handle("$CQXYZ:DEF:C?").sent, Lines{});
}

} // namespace
} // namespace corvane_test
