// The connect window, the log-on and opening the session, through the
// stand-in host and real loopback connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "net/session.h"
#include "support/net_fixture.h"
#include "support/temp_dir.h"

namespace corvane_test {
namespace {

// waitForConsole takes this as a regular expression. It works unescaped because the text has no
// character that is special there; a new wording with a dot, a bracket or a question mark would
// need escaping.
constexpr const char* kConnectFailed =
    "FAILED TO CONNECT TO SERVER - check your Internet connection and if server IP is active";

// Ten addresses of the test's own; server 0 is never listened on.
class LogOn : public NetHost {
  protected:
    // The tests below use the indices 0 to 9, and serverAddress reads the list with at(), so a
    // test that takes a further index needs a larger number here.
    LogOn() : NetHost(10) {}
};

// The eighth field joins first name, last name and home base with one blank between them, and the
// blanks stay when a part is empty. Three empty parts give two blanks, and "Jo" alone gives "Jo"
// and two blanks. An empty user id or password likewise leaves its field empty, so the later
// fields keep their places.
TEST_F(LogOn, APCarriesTheEightFieldsInOrder)
{
    const struct {
        Pilot pilot;
        const char* logon;
    } cases[] = {
        {Pilot{"ABC", "1234", "pw", "Ann", "Lee", "EGLL"}, "#APABC:SERVER:1234:pw:1:9:3:Ann Lee EGLL"},
        {Pilot{"ABC", "1234", "pw", "", "", ""}, "#APABC:SERVER:1234:pw:1:9:3:  "},
        {Pilot{"DEF", "", "", "Jo", "", ""}, "#APDEF:SERVER:::1:9:3:Jo  "},
    };
    openMainWindow();
    for (const auto& c : cases) {
        // Each pass listens on the same address with a new server, so the lines and the client it
        // sees belong to this case alone. That is why the pass ends by disconnecting and waiting
        // until the client has gone.
        TestServer server(serverAddress(1));
        connect(c.pilot, 1);
        ASSERT_TRUE(server.waitForClient(kWait)) << c.logon;
        std::string logon;
        ASSERT_TRUE(server.waitForLine("^#AP", kWait, &logon)) << c.logon;
        EXPECT_EQ(logon, c.logon);
        EXPECT_FALSE(host().isWindowOpen('cvCN'));
        EXPECT_TRUE(ServerSessionConnected());
        run("choose cvMN cnmn disc");
        ASSERT_TRUE(server.waitForClientClosed(kWait)) << c.logon;
    }
}

// Six settings are checked with their values, the seventh only by its key. The search for "secret"
// goes through the whole text, so the password may not turn up under another key either. ServerIP
// holds the zero-based position in the list: 2 is the third entry.
TEST_F(LogOn, ConnectStoresTheSevenSettingsAndKeepsThePasswordOutOfTheFile)
{
    TestServer server(serverAddress(2));
    openMainWindow();
    logOn(server, Pilot{"ABC", "1234", "secret", "Ann", "Lee", "EGLL"}, 2);
    const std::string settings = settingsText();
    for (const char* entry :
         {"ServerIP=2", "Callsign=ABC", "Username=1234", "Firstname=Ann", "Lastname=Lee", "Homebase=EGLL"})
        EXPECT_NE(settings.find(entry), std::string::npos) << entry << " in\n" << settings;
    EXPECT_NE(settings.find("Password="), std::string::npos);
    EXPECT_EQ(settings.find("secret"), std::string::npos) << settings;
}

// The session is ended and the window opened again in the same run. The password comes back in its
// field although the settings text does not show it in plain.
TEST_F(LogOn, TheConnectWindowShowsTheStoredPilotAndServer)
{
    TestServer server(serverAddress(3));
    openMainWindow();
    logOn(server, Pilot{"ABC", "1234", "secret", "Ann", "Lee", "EGLL"}, 3);
    run("choose cvMN cnmn disc");
    run("choose cvMN cnmn conn");
    // An open aircraft window would make the click on Connect below do nothing.
    if (host().isWindowOpen('cvAC'))
        run("close cvAC");
    const auto window = host().window('cvCN');
    ASSERT_TRUE(window);
    EXPECT_EQ(window->find('csgn')->text, "ABC");
    EXPECT_EQ(window->find('pwd_')->text, "secret");
    EXPECT_TRUE(window->find('pwd_')->password);
    EXPECT_EQ(window->find('lnam')->text, "Lee");
    EXPECT_EQ(window->find('ipMN')->selectedItem, 3);
    // Connect without choosing: the stored server is the one connected to.
    run("click cvCN okBn");
    EXPECT_TRUE(server.waitForLine("^#APABC:", kWait));
    EXPECT_EQ(server.connectionCount(), 2);
}

// Only the exact text "NEWBIE" is refused: a longer one, a shorter one and one in lower case all
// log on.
TEST_F(LogOn, TheDefaultCallsignIsRefusedAndOthersAreNot)
{
    // The refused case has to come first. It expects no "Callsign=" in the settings, and each
    // accepted case after it stores one.
    const struct {
        const char* callsign;
        bool refused;
    } cases[] = {{"NEWBIE", true},   {"NEWBIE2", false},       {"newbie", false}, {"NEWBI", false},
                 {"AB-C_9z", false}, {"ABCDEFGHIJKLMN", false}}; // the longest the identity keeps
    openMainWindow();
    for (const auto& c : cases) {
        TestServer server(serverAddress(4));
        Pilot pilot;
        pilot.callsign = c.callsign;
        // The host's output keeps the alerts of earlier cases, so the count before the click is
        // what shows that this click added exactly one.
        const std::size_t alerts = outputLines("alert: ").size();
        connect(pilot, 4);
        if (c.refused) {
            const auto shown = outputLines("alert: ");
            ASSERT_EQ(shown.size(), alerts + 1) << c.callsign;
            EXPECT_EQ(shown.back(), "Please change your callsign.");
            EXPECT_TRUE(host().isWindowOpen('cvCN')) << c.callsign;
            EXPECT_FALSE(ServerSessionExists()) << c.callsign;
            EXPECT_EQ(settingsText().find("Callsign="), std::string::npos) << "nothing stored";
            run("click cvCN cncl");
            EXPECT_FALSE(host().isWindowOpen('cvCN')) << "any other button closes the window";
        } else {
            EXPECT_TRUE(server.waitForLine(std::string("^#AP") + c.callsign + ":SERVER:", kWait))
                << c.callsign;
            run("choose cvMN cnmn disc");
        }
    }
}

// A ':' separates the fields of the log-on line, so one inside a field would shift all that
// follow: "AB:C" would read as callsign AB with C in the place of SERVER. Each refusal has to come
// before anything is stored or connected.
TEST_F(LogOn, FieldsThatWouldCorruptTheLogOnAreRefused)
{
    // Blank, '*', '@' and ':' are named in their own messages; the tab and the two UTF-8 bytes of
    // the accented letter fall under the general one. The last callsign has 15 characters, one
    // more than the limit, while the 14 of "ABCDEFGHIJKLMN" are accepted in the test above.
    const struct {
        Pilot pilot;
        const char* alert;
    } cases[] = {
        {Pilot{"", "1234", "pw", "Ann", "Lee", "EGLL"}, "Please enter your callsign."},
        {Pilot{"AB:C", "1234", "pw", "Ann", "Lee", "EGLL"},
         "The character ':' cannot be used in the callsign."},
        {Pilot{"ABC", "1234", "p:w", "Ann", "Lee", "EGLL"},
         "The character ':' cannot be used in the password."},
        {Pilot{"ABC", "1234", "pw", "Ann", "Lee:X", "EGLL"},
         "The character ':' cannot be used in the last name."},
        // Callsigns the network cannot carry, or only cut.
        {Pilot{"NC 123", "1234", "pw", "Ann", "Lee", "EGLL"}, "A blank cannot be used in the callsign."},
        {Pilot{"*P", "1234", "pw", "Ann", "Lee", "EGLL"},
         "The character '*' cannot be used in the callsign."},
        {Pilot{"@22800", "1234", "pw", "Ann", "Lee", "EGLL"},
         "The character '@' cannot be used in the callsign."},
        {Pilot{"NC\t123", "1234", "pw", "Ann", "Lee", "EGLL"},
         "The callsign can hold letters, digits, '-' and '_' only."},
        {Pilot{"F\xc3\xa9LIX", "1234", "pw", "Ann", "Lee", "EGLL"},
         "The callsign can hold letters, digits, '-' and '_' only."},
        {Pilot{"ABCDEFGHIJKLMNO", "1234", "pw", "Ann", "Lee", "EGLL"},
         "The callsign can have at most 14 characters."},
    };
    TestServer server(serverAddress(5));
    openMainWindow();
    for (const auto& c : cases) {
        connect(c.pilot, 5);
        const auto alerts = outputLines("alert: ");
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back(), c.alert);
        EXPECT_TRUE(host().isWindowOpen('cvCN'));
        EXPECT_FALSE(ServerSessionExists());
    }
    // The server listens during all the cases, so a connection made in spite of an alert would be
    // counted here.
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(settingsText().find("Callsign="), std::string::npos);
}

TEST_F(LogOn, ConnectDoesNothingWhileTheAircraftWindowIsOpen)
{
    TestServer server(serverAddress(6));
    openMainWindow();
    // The window is filled without pressing Connect, because the aircraft window has to be opened
    // between the two.
    openConnectWindow(Pilot(), 6);
    run("choose cvMN atc_ fpln");
    run("choose cvMN P2Pm TfAc");
    ASSERT_TRUE(host().isWindowOpen('cvAC'));
    run("click cvCN okBn");
    EXPECT_EQ(consoleLines().back(), "Choose your aircraft first");
    EXPECT_TRUE(host().isWindowOpen('cvCN'));
    EXPECT_FALSE(ServerSessionExists());
    EXPECT_EQ(settingsText().find("Callsign="), std::string::npos);
    // With the aircraft window closed, the same click goes through. The fields are not typed
    // again, so the first click must have left them as they were.
    run("close cvAC");
    run("click cvCN okBn");
    EXPECT_TRUE(server.waitForLine("^#APABC:", kWait));
}

// The second Connect changes the stored callsign and the one the plug-in answers with, but sends
// no new log-on. The ping from XYZ is therefore answered as DEF over the connection that ABC
// opened.
TEST_F(LogOn, ConnectWhileConnectedStoresButOpensNoSecondSession)
{
    TestServer server(serverAddress(7));
    openMainWindow();
    logOn(server, Pilot(), 7);
    Pilot second;
    second.callsign = "DEF";
    connect(second, 7);
    EXPECT_FALSE(host().isWindowOpen('cvCN'));
    EXPECT_NE(settingsText().find("Callsign=DEF"), std::string::npos);
    // A ping shows what the plug-in sent since the log-on: only its answer.
    server.sendLine("$PIXYZ:*:marker");
    std::string answer;
    ASSERT_TRUE(awaitLine(server, "^\\$PO", kWait, &answer));
    EXPECT_EQ(answer, "$PODEF:XYZ:marker");
    // The two lines are the first log-on and the answer to the ping; a second "#AP" would make
    // three.
    EXPECT_EQ(server.lines().size(), 2u);
    EXPECT_EQ(server.connectionCount(), 1);
}

// Nothing listens at entry 8 until the failure has been seen, so the server may be created only
// after the first part. The second connect then shows that the failed one left nothing behind that
// blocks a new session.
TEST_F(LogOn, ARefusedConnectionFailsAtOnceAndTheNextConnectStartsAfresh)
{
    openMainWindow();
    connect(Pilot(), 8);
    EXPECT_TRUE(waitForConsole(kConnectFailed));
    EXPECT_FALSE(ServerSessionExists());
    EXPECT_FALSE(SenderExists());
    EXPECT_FALSE(host().isWindowOpen('cvCN'));
    EXPECT_NE(settingsText().find("Callsign=ABC"), std::string::npos) << "stored whatever the outcome";

    TestServer server(serverAddress(8));
    connect(Pilot(), 8);
    EXPECT_TRUE(server.waitForLine("^#APABC:", kWait));
    EXPECT_TRUE(ServerSessionConnected());
}

// Every Connect says on the console where it went and as whom; a pilot who
// would see no traffic is told why, once for each connection.
TEST_F(LogOn, TheConsoleNamesTheAddressTriedAndHiddenTraffic)
{
    // std::count compares whole lines, so this has to be the complete console text.
    const std::string hidden =
        "Other pilots are hidden (MP distance None): choose a distance in the main window";
    // The hints are running totals, since the console keeps the lines of earlier cases. The made
    // connections with "mpno" add one each; the failed connect and the one with "mp20" add none,
    // which gives 1, 1, 1, 2.
    const struct {
        const char* distance; // the menu item chosen before connecting
        bool listening;
        const char* line; // after the address
        int hints;        // hidden-traffic lines after this connect
    } cases[] = {
        {"mpno", true, " as ABC$", 1},
        {"mpno", false, "$", 1},
        {"mp20", true, " as ABC$", 1},
        {"mpno", true, " as ABC$", 2},
    };
    openMainWindow();
    for (const auto& c : cases) {
        const std::string where = c.listening ? "Connected to " : "Could not connect to ";
        // The address becomes part of a regular expression, where a bare dot would match any
        // character: "a.b" is turned into "a\.b". The ending from the table is added afterwards,
        // so its '$' still anchors the line's end.
        const std::string expected =
            where + std::regex_replace(serverAddress(3), std::regex("\\."), "\\.") + c.line;
        run(std::string("choose cvMN mp__ ") + c.distance);
        // The pointer stays empty in the case that must fail, so that nothing listens. That case
        // also needs connect in place of logOn, which would wait for a client and fail the test.
        std::unique_ptr<TestServer> server;
        if (c.listening) {
            server = std::make_unique<TestServer>(serverAddress(3));
            logOn(*server, Pilot(), 3);
        } else {
            connect(Pilot(), 3);
        }
        EXPECT_TRUE(waitForConsole(expected)) << expected;
        const auto lines = consoleLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), hidden), c.hints)
            << c.distance << " " << c.listening;
        run("choose cvMN cnmn disc");
        if (server) {
            EXPECT_TRUE(server->waitForClientClosed(kWait));
        }
    }
}

// The wait for the message lasts kWait, 10 seconds, so the plug-in's own connect limit has to run
// out within that time.
TEST_F(LogOn, AnUnansweredConnectionFailsAfterTheConnectLimit)
{
    SilentServer silent(serverAddress(9));
    openMainWindow();
    connect(Pilot(), 9);
    EXPECT_TRUE(waitForConsole(kConnectFailed));
    EXPECT_FALSE(ServerSessionExists());
    EXPECT_FALSE(host().isWindowOpen('cvCN'));
}

// The file is found relative to the working directory, so the test moves the whole process into a
// directory of its own. A refused connect at entry 0 must leave the file alone; by the time the
// server has the log-on line of the second, it must be gone.
TEST_F(LogOn, OnlyAMadeConnectionDeletesTheMetarFileOfAnEarlierSession)
{
    TempDir current;
    std::filesystem::create_directory(current.file("METAR"));
    const std::string metar = current.file("METAR/CVMetarTemp.txt");
    writeFile(metar, "EGLL 121220Z 27010KT 9999 FEW030 15/08 Q1015");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(current.path());
    openMainWindow();
    connect(Pilot(), 0);
    EXPECT_TRUE(waitForConsole(kConnectFailed));
    EXPECT_TRUE(std::filesystem::exists(metar)) << "no session was opened";
    TestServer server(serverAddress(1));
    logOn(server, Pilot(), 1);
    EXPECT_FALSE(std::filesystem::exists(metar));
    // The working directory is shared by all tests in the process, so it is put back before
    // `current` goes out of scope.
    std::filesystem::current_path(before);
}

// The list's only entry is a name instead of an address. The ending ".invalid" is reserved and
// never resolves.
class NamedServer : public NetHost {
  protected:
    NamedServer() : NetHost({"server.invalid"}) {}
};

// A failed look-up could end in the general failure line too, so it is the first message, naming
// the entry, that shows why it was refused.
TEST_F(NamedServer, AServerEntryThatIsNoAddressIsRefusedWithoutALookUp)
{
    openMainWindow();
    connect(Pilot(), 0);
    EXPECT_TRUE(waitForConsole("Server address \"server\\.invalid\" is not an IPv4 address"));
    EXPECT_TRUE(waitForConsole(kConnectFailed));
    EXPECT_FALSE(ServerSessionExists());
}

} // namespace
} // namespace corvane_test
