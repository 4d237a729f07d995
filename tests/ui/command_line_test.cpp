// The command line and the end of a session, through the stand-in host and
// the test server.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/session.h"
#include "support/traffic_fixture.h"

namespace {

using corvane_test::kWait;
using corvane_test::TrafficHost;
using testing::ElementsAre;

class CommandLine : public TrafficHost {
  protected:
    // Puts the line into the entry field and then sends the event that has the plug-in read it.
    void type(const std::string& line)
    {
        host().setComponentText('cvMN', 'text', line);
        host().sendEvent('cvMN', 'text', 'tent', 0);
    }
    std::string field() { return host().window('cvMN')->find('text')->text; }
    // Types the line and returns only the console lines that it added, by skipping as many as were
    // there before. No frame runs in between, so an answer that needs the idle loop or the server
    // is not among them.
    std::vector<std::string> linesOf(const std::string& line)
    {
        const std::size_t before = consoleLines().size();
        type(line);
        const std::vector<std::string> after = consoleLines();
        return {after.begin() + static_cast<long>(before), after.end()};
    }
};

TEST_F(CommandLine, EveryCommandSendsItsPacketAndClearsTheLine)
{
    // The tuned frequency is the address of plain text: 122.8 MHz is 122800 kHz, and without its
    // leading 1 it becomes the "@22800" of the last case.
    host().setCom1(122.8);
    ASSERT_NO_FATAL_FAILURE(logOn("ABC123"));
    // The cases also fix how arguments are read. A blank or a tab ends the recipient of ".msg" and
    // only that one character is dropped, so "\t two" leaves " two" and a doubled blank gives an
    // empty recipient. That recipient is sent as typed but shown in capitals, while ".ping" and
    // ".mt" send capitals and ".acars" sends what was typed.
    const struct {
        const char* line;
        const char* sent; // regex of the line the server receives
        const char* shown;
    } cases[] = {
        {".atis XYZ_TWR", "^\\$CQABC123:XYZ_TWR:ATIS$", "ATIS ON REQUEST"},
        {".ACARS egll", "^\\$AXABC123:SERVER:METAR:egll$", "ACARS ON REQUEST"},
        {".ping def", "^\\$PIABC123:DEF:([1-9]?[0-9]):([1-5]?[0-9]):([1-5]?[0-9])$", "Ping Sent"},
        {".msg XYZ_TWR hello there", "^#TMABC123:XYZ_TWR:hello there$", "XYZ_TWR <-- hello there"},
        {".MSG xyz_twr\t two", "^#TMABC123:xyz_twr: two$", "XYZ_TWR <--  two"},
        {".msg  lead", "^#TMABC123::lead$", " <-- lead"},
        {".msg alone", "^#TMABC123:alone:$", "ALONE <-- "},
        {".wx EGLL", "^#WXABC123:SERVER:EGLL$", "Requested weather for EGLL"},
        {".mt egll", "^\\$AXABC123:SERVER:METAR:EGLL$", "Requested METAR for EGLL"},
        {".ATIS", "^\\$CQABC123::ATIS$", "ATIS ON REQUEST"},
        {"hello all", "^#TMABC123:@22800:hello all$", "ABC123: hello all"},
    };
    for (const auto& c : cases) {
        // ElementsAre with one value also demands that nothing else is printed.
        EXPECT_THAT(linesOf(c.line), ElementsAre(c.shown)) << c.line;
        EXPECT_TRUE(awaitLine(c.sent)) << c.line;
        EXPECT_EQ(field(), "") << c.line;
    }
    // Once connected, ".atc" is taken and cleared without a word, whatever follows it.
    EXPECT_TRUE(linesOf(".atc anything").empty());
    EXPECT_EQ(field(), "");
    EXPECT_TRUE(linesOf("").empty());
}

TEST_F(CommandLine, OfflineOnlyMetarIsTaken)
{
    // Offline the METAR comes from the web service, which is not set here.
    EXPECT_THAT(linesOf(".mt egll"), ElementsAre(testing::HasSubstr("MetarHost")));
    // A line that could not be carried out stays in the field, unlike one that was sent.
    EXPECT_EQ(field(), ".mt egll");
    for (const char* line : {".msg XYZ hello", "hello", ".ATC"}) {
        EXPECT_THAT(linesOf(line), ElementsAre("Connect to the server first.")) << line;
        EXPECT_EQ(field(), line);
    }
}

// A line that begins with '.' is meant as a command: a mistyped one is not
// sent as text on the frequency, connected or not, and stays to be mended.
TEST_F(CommandLine, ADotLineThatIsNoCommandIsNotSentAndTheCommandsAreListed)
{
    // Checks the refusal of one line: the first console line names the word, and the rest must
    // equal what ".help" prints, so the list is not spelled out here.
    const auto expectRefused = [&](const std::string& line, const std::string& word) {
        const std::vector<std::string> shown = linesOf(line);
        // Needed before shown[0] and begin() + 1 are used below.
        ASSERT_GE(shown.size(), 3u) << line;
        EXPECT_EQ(shown[0], "Not sent: " + word + " is not a command") << line;
        EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()), linesOf(".help")) << line;
        EXPECT_EQ(field(), "") << ".help is carried out";
        host().setComponentText('cvMN', 'text', line);
    };
    expectRefused(".mgs LFPG_TWR my password is hunter2", ".mgs");
    EXPECT_EQ(field(), ".mgs LFPG_TWR my password is hunter2");

    host().setCom1(122.8);
    ASSERT_NO_FATAL_FAILURE(logOn("ABC123"));
    // The word is the text up to the first blank. Without a blank find gives npos and substr takes
    // the whole line, so ".xyz" stays ".xyz" and ".. hello" gives "..".
    for (const char* line : {".mgs LFPG_TWR my password is hunter2", ".rw", ".", ".. hello", ".xyz"})
        expectRefused(line, std::string(line).substr(0, std::string(line).find(' ')));
    const std::vector<std::string> help = linesOf(".HELP");
    EXPECT_EQ(help.front(), "Commands (any other line is said on the tuned frequency):");
    // Each command must begin exactly one line of the list. The blank or colon after the name
    // matters: ".RW " does not count the ".RWK:" line.
    for (const char* command :
         {".ATIS ", ".ACARS ", ".PING ", ".RW ", ".RWK:", ".ATC:", ".MSG ", ".WX ", ".MT ", ".HELP:"})
        EXPECT_EQ(std::count_if(help.begin(), help.end(),
                                [&](const std::string& l) { return l.rfind(command, 0) == 0; }),
                  1)
            << command;

    // An ordinary line sent last marks the end: the connection keeps its order, so when this one
    // has arrived, whatever was sent earlier is in the server's list too.
    type("after the typing errors");
    ASSERT_TRUE(awaitLine("^#TMABC123:@22800:after the typing errors$"));
    for (const std::string& sent : server_->lines()) {
        EXPECT_EQ(sent.find("hunter2"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("elp"), std::string::npos) << sent;
    }
}

// Each way the server can end the connection ends the session once.
TEST_F(CommandLine, ServerEndingTheConnectionEndsTheSession)
{
    // The lambdas capture nothing, so they convert to plain function pointers.
    const struct {
        const char* what;
        void (*end)(corvane_test::TestServer&);
        std::vector<std::string> last; // the console's last lines
    } cases[] = {
        {"closed", [](corvane_test::TestServer& s) { s.closeClient(); }, {"Connection to server lost"}},
        {"reset", [](corvane_test::TestServer& s) { s.resetClient(); }, {"Connection to server lost"}},
        {"refused and killed",
         [](corvane_test::TestServer& s) {
             // Error code 1 is shown as "Callsign in use", and the loss of the connection is still
             // reported after it.
             s.sendLine("$ERserver:ABC123:1");
             s.closeClient();
         },
         {"Error: Callsign in use", "Connection to server lost"}},
    };
    for (const auto& c : cases) {
        // Every round logs on again under the same callsign, so each ending must also leave the
        // plug-in able to start a new session.
        ASSERT_NO_FATAL_FAILURE(logOn("ABC123"));
        host().setUserPosition(0, 0, 0);
        deliver("%XYZ_TWR:18700:x:5:6");
        c.end(*server_);
        ASSERT_TRUE(waitForConsole("Connection to server lost", kWait)) << c.what;
        // A few more frames give a repeated message the chance to appear. In the last case a
        // second loss line would push the error out of the two lines compared.
        frames(5);
        const std::vector<std::string> lines = consoleLines();
        ASSERT_GE(lines.size(), c.last.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.last.size()), lines.end()),
                  c.last)
            << c.what;
        EXPECT_FALSE(ServerSessionExists()) << c.what;
        EXPECT_EQ(ServerThreadsRunning(), 0) << c.what;
        EXPECT_TRUE(server_->waitForClientClosed(kWait)) << c.what;
    }
    // An empty line gets no "Connect to the server first.", even offline.
    EXPECT_THAT(linesOf(""), testing::IsEmpty());
    run("choose cvMN cnmn disc");
    EXPECT_EQ(consoleLines().back(), "Not connected to standard network");
}

TEST_F(CommandLine, ReopenedMainWindowShowsTheValuesInForce)
{
    run("choose cvMN mp__ mp40");
    // The number is typed into one component and the event comes from another; after reopening
    // both must show 250.
    host().setComponentText('cvMN', 'atcv', "250");
    host().sendEvent('cvMN', 'atco', 'valu', 0);
    run("close cvMN");
    host().sendEvent('cvMN', 'clos', 'actn', 0);
    run("menu");
    const auto window = host().window('cvMN');
    const host::ComponentState* distance = window->find('mp__');
    // Guards the cast below, where a negative index would turn into a huge one.
    ASSERT_GE(distance->selectedItem, 0);
    EXPECT_EQ(distance->items[static_cast<std::size_t>(distance->selectedItem)].tag, 'mp40');
    EXPECT_EQ(window->find('atcv')->text, "250");
    EXPECT_EQ(window->find('atco')->value, 250);
}

} // namespace
