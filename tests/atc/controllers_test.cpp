// Controllers on line through the stand-in host and the test server: the
// ATC list with UNICOM_CTR, expiry, the ATC window, text messages and the
// voice channel that follows the station tuned.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "atc/atc_list.h"
#include "atc/voice_programs.h"
#include "core/console.h"
#include "platform/registry/registry.h"
#include "support/traffic_fixture.h"

namespace {

using corvane_test::kWait;
using corvane_test::TrafficHost;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Drives the plug-in as a logged-on pilot and checks how it keeps track of controllers. A test
// passes protocol lines to deliver, moves COM 1 or works a window through the host, then reads the
// outcome from the shared atcList(), the console, COM 1 or the lines the server received. The
// fixture logs on first, with no TeamSpeak library on offer. The voice tests depend on order: the
// station must be listed, COM 1 tuned to it and the ATIS request seen at the server before an
// answer from that station can switch the voice client. A derived fixture adds a registered Roger
// Wilco program whose start arguments can be read back.
class Controllers : public TrafficHost {
  protected:
    void SetUp() override
    {
        TrafficHost::SetUp();
        // A skip or fatal failure in the base only returns from the base function, so it has to be
        // tested here before the host is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The TeamSpeak library is there only when a test offers it.
        host().setTeamSpeakMode(host::TeamSpeakMode::Missing);
        // 121.5 is the frequency of no station in these tests, so COM 1 starts away from all of
        // them and a switch shows as a change.
        host().setCom1(121.5);
        // ABC123 is the callsign that the private messages below are addressed to and that the
        // ATIS requests carry.
        ASSERT_NO_FATAL_FAILURE(logOn("ABC123"));
    }

    // Call it before the answer that should switch TeamSpeak, since SetUp leaves the library
    // missing.
    void offerTeamSpeak(host::TeamSpeakMode mode = host::TeamSpeakMode::Accept)
    {
        host().setTeamSpeakMode(mode);
    }

    // Every address the TeamSpeak library was asked to connect to, as the
    // host shows it: the password masked by the library.
    std::vector<std::string> teamSpeakAddresses() const { return outputLines("voice: teamspeak "); }

    // (callsign, frequency) of every listed station, entry 0 first.
    static std::vector<std::pair<std::string, float>> stations()
    {
        // The entries are copied, so a result stays valid when stations are later removed from the
        // list.
        std::vector<std::pair<std::string, float>> listed;
        for (int i = 0; i < atcList().count(); ++i)
            listed.emplace_back(atcList().at(i)->callsign, atcList().at(i)->frequency);
        return listed;
    }

    // Console lines printed by `step`.
    std::vector<std::string> linesOf(const std::function<void()>& step)
    {
        // Takes the number of lines before the step and returns what lies beyond it afterwards.
        // This relies on the console only growing during the step, and a line printed in a later
        // frame is not included.
        const std::size_t before = consoleLines().size();
        step();
        const std::vector<std::string> after = consoleLines();
        return {after.begin() + static_cast<long>(before), after.end()};
    }

    // Column 0 holds the callsign and column 1 the frequency. The window has to be open.
    std::vector<std::string> atcRows() { return host().listColumn0('cvTC', 'atcL'); }
    void openAtcWindow() { run("choose cvMN atc_ atcd"); }

    // The tower on line and COM 1 tuned to it: its ATIS is asked for.
    void tuneToTower()
    {
        deliver("%XYZ_TWR:18700:x:5:6");
        // Tuning comes after the delivery because the first station listed makes the plug-in
        // switch COM 1 to UNICOM_CTR, which would undo an earlier setting.
        host().setCom1(118.7);
        // Waiting for the request at the server makes sure that the plug-in now expects an answer
        // from the tower.
        ASSERT_TRUE(awaitLine("^\\$CQABC123:XYZ_TWR:ATIS$"));
    }
};

// One "%" line on an empty list must give two entries: UNICOM_CTR at entry 0, then the station
// reported. COM 1 goes from 121.5 to 122.8 in the same step.
TEST_F(Controllers, FirstStationBringsUnicomFirstAndSwitchesToIt)
{
    const auto lines = linesOf([&] { deliver("%XYZ_TWR:18700:x:5:6"); });
    EXPECT_THAT(stations(), ElementsAre(std::make_pair(std::string("UNICOM_CTR"), 122.8f),
                                        std::make_pair(std::string("XYZ_TWR"), 118.7f)));
    EXPECT_THAT(lines, ElementsAre("====> switched to UNICOM_CTR on 122.800 (expect ATIS)"));
    EXPECT_NEAR(host().com1(), 122.8, 1e-6);
    EXPECT_EQ(host().window('cvMN')->find('aFrq')->text, "122.800");
    // Tuning by the plug-in does not switch again.
    EXPECT_THAT(linesOf([&] { frames(5); }), Not(testing::Contains(HasSubstr("switched"))));

    // A second "%" keeps the first frequency and only renews the station.
    atcList().at(1)->timeToLive = 3;
    // The life was lowered to 3 so that the renewal to 12 can be seen. The new frequency field,
    // 19900, must leave 118.7 as it was.
    deliver("%XYZ_TWR:19900:x:5:6");
    EXPECT_EQ(atcList().at(1)->frequency, 118.7f);
    EXPECT_EQ(atcList().at(1)->timeToLive, 12);
    EXPECT_EQ(atcList().count(), 2);

    openAtcWindow();
    // The rows stand in list order, so row numbers and list entries agree here.
    EXPECT_THAT(atcRows(), ElementsAre("UNICOM_CTR", "XYZ_TWR"));
    EXPECT_EQ(host().window('cvTC')->find('atcL')->rows[0][1], "122.800");
}

TEST_F(Controllers, FieldsAreReadByTheirRules)
{
    // The expected frequencies fit a "1" put before the field and a point after the third digit:
    // 22800 becomes 122.800, while a lone 2 becomes 12. Number fields count as far as their
    // leading digits go, so "12abc" is 12 and both an empty field and "z" are 0. Fields after the
    // fifth are ignored.
    const struct {
        const char* line;
        const char* callsign;
        float frequency;
        int value4, value5;
    } cases[] = {
        {"%A_TWR:2:x:7:8", "A_TWR", 12.0f, 7, 8},
        {"%B_APP:22800:x::z", "B_APP", 122.8f, 0, 0},
        {"%C_GND:21900:x:12abc:3:more:fields", "C_GND", 121.9f, 12, 3},
    };
    for (const auto& c : cases) {
        deliver(c.line);
        const AtcStation* station = FindAtcStationByCallsign(c.callsign);
        // Has to be fatal, because the checks that follow read through the pointer.
        ASSERT_NE(station, nullptr) << c.line;
        EXPECT_EQ(station->frequency, c.frequency) << c.line;
        EXPECT_EQ(station->value4, c.value4) << c.line;
        EXPECT_EQ(station->value5, c.value5) << c.line;
    }
    // A new station needs five fields; UNICOM_CTR was made all the same.
    const auto lines = linesOf([&] { deliver("%NEW_TWR:18700:x"); });
    // With only three fields the handler reports the exception on the console, and the lookup
    // below shows that no half-filled station stays behind.
    EXPECT_THAT(lines, ElementsAre("handlePERCENT - Corvane: Exception caught. Notify author."));
    EXPECT_EQ(FindAtcStationByCallsign("NEW_TWR"), nullptr);
    // A callsign too long for its field still finds its station again.
    const std::string longName(80, 'L');
    deliver("%" + longName + ":18700:x:1:1");
    deliver("%" + longName + ":18700:x:1:1");
    // UNICOM_CTR, the three stations of the table and one long name make 5. A second entry for the
    // long name, or a leftover NEW_TWR, would make 6.
    EXPECT_EQ(atcList().count(), 5);
    // Of the 80 letters the station keeps 63. The repeated line still has to match this shortened
    // name, or each report would add another station.
    EXPECT_EQ(std::string(atcList().at(4)->callsign), longName.substr(0, 63));
}

// A station's life is 12 reports and each report without news of it uses one up: after 11 it is
// still listed, and the twelfth removes it.
TEST_F(Controllers, SilentStationExpiresAtTheTwelfthReportUnicomNever)
{
    deliver("%XYZ_TWR:18700:x:5:6");
    for (int report = 1; report <= 11; ++report)
        ASSERT_FALSE(nextReport().empty()) << report;
    EXPECT_EQ(atcList().count(), 2);
    const auto lines = linesOf([&] { nextReport(); });
    EXPECT_THAT(lines, testing::Contains("Removing ATC: XYZ_TWR (expired)"));
    EXPECT_THAT(stations(), ElementsAre(std::make_pair(std::string("UNICOM_CTR"), 122.8f)));
    // Thirteen more reports bring UNICOM_CTR to 25 in all, more than twice the life of an ordinary
    // station.
    for (int report = 0; report < 13; ++report)
        nextReport();
    EXPECT_EQ(atcList().count(), 1);
}

// The short list takes _CTR, _TWR, _CTA and _OCE in either case, even after a space. _ATIS, _DEL
// and a bare TWR without the underscore are left out until the full list is asked for.
TEST_F(Controllers, WindowShowsControllerSuffixesUnlessFull)
{
    for (const char* callsign : {"ABC_ATIS", "ABC_DEL", "abc_twr", "ABC _TWR", "TWR", "X_CTA", "Y_OCE"})
        deliver(std::string("%") + callsign + ":18700:x:1:1");
    openAtcWindow();
    EXPECT_THAT(atcRows(), ElementsAre("UNICOM_CTR", "abc_twr", "ABC _TWR", "X_CTA", "Y_OCE"));
    // The box gets its new state before the event is sent, so the handler finds it already
    // checked.
    host().setComponentCheck('cvTC', 'full', 1);
    host().sendEvent('cvTC', 'full', 'chek', 0);
    // UNICOM_CTR and all seven delivered callsigns, in the order they arrived.
    EXPECT_THAT(atcRows(), ElementsAre("UNICOM_CTR", "ABC_ATIS", "ABC_DEL", "abc_twr", "ABC _TWR", "TWR",
                                       "X_CTA", "Y_OCE"));
}

TEST_F(Controllers, PickingInTheWindowTunesAndAsksForTheAtis)
{
    deliver("%XYZ_TWR:18700:x:5:6");
    openAtcWindow();
    // Without a selected row the button must neither tune nor close the window.
    run("click cvTC slBn");
    EXPECT_TRUE(host().isWindowOpen('cvTC')) << "no row selected";
    // Row 1 is XYZ_TWR, because UNICOM_CTR takes row 0.
    run("select cvTC atcL 1");
    run("click cvTC slBn");
    EXPECT_FALSE(host().isWindowOpen('cvTC'));
    EXPECT_NEAR(host().com1(), 118.7, 1e-6);
    EXPECT_TRUE(awaitLine("^\\$CQABC123:XYZ_TWR:ATIS$"));
    // The text is a pattern here, hence the escaped point and brackets, unlike the exact lines
    // compared elsewhere.
    EXPECT_TRUE(waitForConsole("====> switched to XYZ_TWR on 118\\.700 \\(expect ATIS\\)", 1));
}

// Being spared from expiry goes with entry 0 and not with the name. Once UNICOM_CTR has left,
// A_TWR moves to the front and outlives the 12 reports that remove B_TWR. UNICOM_CTR does not come
// back by itself.
TEST_F(Controllers, LeavingUnicomPromotesTheNextStation)
{
    deliver("%A_TWR:18700:x:1:1");
    deliver("%B_TWR:18800:x:1:1");
    deliver("#DAUNICOM_CTR");
    // A callsign that is not listed leaves the list alone, and the bare "#DA" at the end must not
    // print anything either.
    deliver("#DANOBODY");
    EXPECT_EQ(stations().front().first, "A_TWR");
    for (int report = 0; report < 12; ++report)
        nextReport();
    EXPECT_THAT(stations(), ElementsAre(std::make_pair(std::string("A_TWR"), 118.7f)));
    EXPECT_THAT(linesOf([&] { deliver("#DA"); }), testing::IsEmpty());
}

TEST_F(Controllers, ReconnectingKeepsOneUnicom)
{
    deliver("%XYZ_TWR:18700:x:5:6");
    run("choose cvMN cnmn disc");
    // Disconnecting drops the tower but keeps UNICOM_CTR, so the next first station must find that
    // entry and not add a second.
    EXPECT_THAT(stations(), ElementsAre(std::make_pair(std::string("UNICOM_CTR"), 122.8f)));
    // The server has to see the old connection end before the second logon starts.
    ASSERT_TRUE(server_->waitForClientClosed(kWait));
    ASSERT_NO_FATAL_FAILURE(logOn("ABC123"));
    deliver("%XYZ_TWR:18700:x:5:6");
    EXPECT_THAT(stations(), ElementsAre(std::make_pair(std::string("UNICOM_CTR"), 122.8f),
                                        std::make_pair(std::string("XYZ_TWR"), 118.7f)));
}

TEST_F(Controllers, TextMessagesByRecipient)
{
    ASSERT_NO_FATAL_FAILURE(tuneToTower());
    // With COM 1 on 118.7, "@2150&@18700" matches twice and prints a guard line and a normal one,
    // while @18700 given twice prints once. MYATTN.WAV goes with the pilot's callsign, whether it
    // is the recipient or stands in the text, as in "ABC123 climb".
    const struct {
        const char* line;
        std::vector<std::string> shown;
        const char* sound; // "" for none
    } cases[] = {
        {"#TMdef:ABC123:hello", {"[PRIVATE <DEF>] hello"}, "MYATTN.WAV"},
        {"#TMSUP:*:to all", {"to all"}, "ATTN.WAV"},
        {"#TMSUP:*P:to pilots", {"to pilots"}, "ATTN.WAV"},
        {"#TMdef:@2150&@18700:hi", {"[ON GUARD] hi", "DEF: hi"}, "ATTN.WAV"},
        {"#TMDEF:@21500&@18700&@18700:once", {"DEF: once"}, "ATTN.WAV"},
        {"#TMDEF:@18700:ABC123 climb", {"DEF: ABC123 climb"}, "MYATTN.WAV"},
        {"#TMDEF:@12300&@45600:elsewhere", {}, ""},
        {"#TMDEF:ABC:lost", {"[???] lost"}, "ATTN.WAV"},
        // The text is everything after the recipient, ':' included.
        {"#TMLFPG_TWR:*:Broadcast from tower: all stations check altimeter",
         {"Broadcast from tower: all stations check altimeter"},
         "ATTN.WAV"},
        {"#TMdef:ABC123:QNH 1013: expect ILS 27R::",
         {"[PRIVATE <DEF>] QNH 1013: expect ILS 27R::"},
         "MYATTN.WAV"},
        {"#TMDEF:@18700:wind 240:10", {"DEF: wind 240:10"}, "ATTN.WAV"},
        {"#TMDEF:ABC:a:b", {"[???] a:b"}, "ATTN.WAV"},
        {"#TMDEF:*", {"****> handleTM - Corvane: Exception caught."}, ""},
    };
    // The first alert of each kind loads its sound; later ones play it.
    PlayAttention();
    PlayMyAttention();
    for (const auto& c : cases) {
        // Sounds pile up over the whole test, so only those after this count belong to the current
        // message.
        const std::size_t soundsBefore = host().soundsPlayed().size();
        // The whole list is compared, so an empty one demands that the message prints nothing.
        EXPECT_EQ(linesOf([&] { deliver(c.line); }), c.shown) << c.line;
        const std::vector<std::string> sounds = host().soundsPlayed();
        if (*c.sound != '\0') {
            EXPECT_THAT(
                std::vector<std::string>(sounds.begin() + static_cast<long>(soundsBefore), sounds.end()),
                testing::Contains(c.sound))
                << c.line;
        }
    }
}

TEST_F(Controllers, FirstAnswerOfTheStationSwitchesTeamSpeak)
{
    offerTeamSpeak();
    // Before the ATIS is asked for, a private line only shows.
    deliver("%XYZ_TWR:18700:x:5:6");
    // The text looks like a server answer, but no ATIS request is out yet, so it must not reach
    // the TeamSpeak library.
    EXPECT_THAT(linesOf([&] { deliver("#TMXYZ_TWR:ABC123:srv.ts.example.org/x"); }),
                ElementsAre("[PRIVATE <XYZ_TWR>] srv.ts.example.org/x"));
    host().setCom1(118.7);
    ASSERT_TRUE(awaitLine("^\\$CQABC123:XYZ_TWR:ATIS$"));
    // Another station's answer does not count.
    deliver("#TMOTHER_TWR:ABC123:srv.ts.example.org/x");
    EXPECT_TRUE(teamSpeakAddresses().empty());

    // The sender is in small letters and still has to count as the station tuned.
    const auto lines = linesOf([&] { deliver("#TMxyz_twr:ABC123:voice srv.ts.example.org/xyz/tower"); });
    EXPECT_THAT(lines, ElementsAre("[PRIVATE <XYZ_TWR>] voice srv.ts.example.org/xyz/tower",
                                   "----> switched TeamSpeak to XYZ_TWR"));
    // The server is the answer up to its first slash, in capitals. The rest, "/xyz/tower", is not
    // used: the channel is the station's callsign.
    EXPECT_THAT(teamSpeakAddresses(), ElementsAre("teamspeak://VOICE SRV.TS.EXAMPLE.ORG?nickname=ABC123?"
                                                  "loginname=1234?password=****?channel=XYZ_TWR"));
    // The library must not stay loaded once the switch is done.
    EXPECT_EQ(host().librariesLoaded(), 0);
    // The second answer only shows.
    deliver("#TMXYZ_TWR:ABC123:srv.ts.example.org/again");
    EXPECT_EQ(teamSpeakAddresses().size(), 1u);

    // UNICOM_CTR takes TeamSpeak back to UNICOM on the server learnt.
    openAtcWindow();
    run("select cvTC atcL 0");
    run("click cvTC slBn");
    // The server part is the one from the tower's answer and only the channel differs, since no
    // new answer names a server.
    EXPECT_THAT(teamSpeakAddresses().back(), HasSubstr("teamspeak://VOICE SRV.TS.EXAMPLE.ORG?"));
    EXPECT_THAT(teamSpeakAddresses().back(), HasSubstr("?channel=UNICOM"));
    EXPECT_TRUE(waitForConsole("----> Switched TeamSpeak to UNICOM", 1));
    for (const std::string& line : consoleLines())
        EXPECT_THAT(line, Not(HasSubstr("secret")));
}

// Each answer shows as a private line and then fails to switch: the library is missing, nothing
// stands before the slash, there is no slash at all, or the library refuses the connection.
TEST_F(Controllers, TeamSpeakAnswersThatSwitchNothing)
{
    const struct {
        const char* message;
        bool library;
        int answer;
        std::vector<std::string> after; // lines after the private line
    } cases[] = {
        {"srv.ts.x/",
         false,
         0,
         {"****> Unable to load the TSRemote.DLL for TeamSpeak driving, Please check if available in your "
          ">System32<",
          "****> FAILED to switch Voice Client to XYZ_TWR"}},
        {"/.ts.x", true, 0, {"****> FAILED to switch Voice Client to XYZ_TWR"}},
        {"no slash .ts. here", true, 0, {"****> FAILED to switch Voice Client to XYZ_TWR"}},
        {"srv.ts.x/", true, 1, {"****> FAILED to switch Voice Client to XYZ_TWR"}},
    };
    ASSERT_NO_FATAL_FAILURE(tuneToTower());
    for (const auto& c : cases) {
        // The case without the library has to stay first. It relies on the state left by SetUp,
        // and nothing sets the library back to missing after a later case has offered it.
        if (c.library)
            offerTeamSpeak(c.answer == 0 ? host::TeamSpeakMode::Accept : host::TeamSpeakMode::Refuse);
        // Ask again so that an answer is awaited.
        host().setCom1(121.5);
        // The frames let the plug-in notice that COM 1 has left the tower. Tuning back then counts
        // as a change and sends a new request.
        frames(2);
        host().setCom1(118.7);
        ASSERT_TRUE(awaitLine("^\\$CQABC123:XYZ_TWR:ATIS$"));
        auto lines = linesOf([&] { deliver(std::string("#TMXYZ_TWR:ABC123:") + c.message); });
        ASSERT_FALSE(lines.empty()) << c.message;
        // Drops the private line itself. The check above keeps this from erasing in an empty
        // vector.
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.after) << c.message;
    }
    // A refused connect forgets the server: UNICOM_CTR then changes nothing.
    EXPECT_EQ(atcList().tuning.teamSpeakServer.length(), 0);
}

// Roger Wilco registered as a program that writes its arguments, one a
// line, into a file.
class RogerWilco : public Controllers {
  protected:
    void SetUp() override
    {
        Controllers::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        program_ = dir_.file("roger");
        args_ = dir_.file("args.txt");
        // The arguments go to a temporary file that is then renamed, so started() never finds
        // args.txt half written.
        corvane_test::writeFile(program_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args_ + ".tmp' && mv '" +
                                              args_ + ".tmp' '" + args_ + "'\n");
        // The script needs its execute permission before it can be started as a program.
        ASSERT_EQ(chmod(program_.c_str(), 0700), 0);
        registerProgram(program_);
    }

    // As a person would, with the host's own command.
    void registerProgram(const std::string& path)
    {
        run(std::string("set-registry HKEY_LOCAL_MACHINE\\") + kRogerWilcoKey + " = " + path);
    }

    // The arguments of the program's last start; empty when it did not run.
    std::vector<std::string> started()
    {
        // The program runs as a process of its own, so its file may appear a little later. When
        // nothing was started, the full five seconds pass before the empty result.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end && access(args_.c_str(), F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::string> arguments;
        std::ifstream in(args_);
        for (std::string line; std::getline(in, line);)
            arguments.push_back(line);
        // Without this the next call would return at once with the arguments of the previous
        // start.
        std::remove(args_.c_str());
        return arguments;
    }

    std::string program_, args_;
};

// The channel comes from the first hint that fits, in capitals: the text from "rw" on, the word
// after "channel", or the station's callsign when the answer mentions it. An answer without a hint
// starts nothing.
TEST_F(RogerWilco, HintsOfTheAnswerPickTheChannel)
{
    const struct {
        const char* message;
        const char* result; // the line after the private line
        std::vector<std::string> arguments;
    } cases[] = {
        // The whole text, ':' included, is the answer.
        {"join rw:xyz tower", "----> switched Roger Wilco to XYZ_TWR", {"/join1", "RW:XYZ TOWER"}},
        {"join rwxyz tower", "----> switched Roger Wilco to XYZ_TWR", {"/join1", "RWXYZ TOWER"}},
        {"voice on channel tower1", "----> switched Roger Wilco to XYZ_TWR", {"/join1", "TOWER1"}},
        {"this is xyz_twr", "----> switched Roger Wilco to XYZ_TWR", {"/join1", "XYZ_TWR"}},
        {"nothing to hint at", "****> FAILED to switch Voice Client to XYZ_TWR", {}},
    };
    ASSERT_NO_FATAL_FAILURE(tuneToTower());
    for (const auto& c : cases) {
        host().setCom1(121.5);
        // As with TeamSpeak, COM 1 has to be away for some frames before a new request goes out.
        frames(2);
        host().setCom1(118.7);
        ASSERT_TRUE(awaitLine("^\\$CQABC123:XYZ_TWR:ATIS$"));
        const auto lines = linesOf([&] { deliver(std::string("#TMXYZ_TWR:ABC123:") + c.message); });
        // One private line and one result. It is fatal because lines[1] is read next.
        ASSERT_EQ(lines.size(), 2u) << c.message;
        EXPECT_EQ(lines[1], c.result) << c.message;
        std::vector<std::string> expected;
        if (!c.arguments.empty())
            expected = c.arguments;
        // started() is only called when a start is expected, as it would otherwise wait out its
        // five seconds.
        EXPECT_EQ(c.arguments.empty() ? std::vector<std::string>() : started(), expected) << c.message;
    }
}

TEST_F(RogerWilco, ChannelTextNeverRunsAsACommand)
{
    // "touch owned" names a relative path, so the test moves to its own folder, where a stray file
    // would be found at the end.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // A command separator, both forms of command substitution and a pipe, all of which a shell
    // would act on.
    for (const char* channel : {"x; touch owned", "$(touch owned)", "`touch owned`", "a | touch owned"}) {
        host().setComponentText('cvMN', 'text', std::string(".RW ") + channel);
        host().sendEvent('cvMN', 'text', 'tent', 0);
        // The channel has to arrive as one argument, spaces and special characters included.
        EXPECT_EQ(started(), (std::vector<std::string>{"/join1", channel})) << channel;
        EXPECT_TRUE(waitForConsole("RW Connecting to: .*", 1)) << channel;
        EXPECT_EQ(outputLines("voice: started ").back(), program_ + " /join1 " + channel);
    }
    ASSERT_NO_FATAL_FAILURE(tuneToTower());
    deliver("#TMXYZ_TWR:ABC123:rw; touch owned");
    EXPECT_EQ(started(), (std::vector<std::string>{"/join1", "RW; TOUCH OWNED"}));
    EXPECT_NE(access("owned", F_OK), 0);
    // The channel from an answer is turned into capitals, so a command run from it could leave its
    // file under this name.
    EXPECT_NE(access("OWNED", F_OK), 0);
}

TEST_F(RogerWilco, LeavingAndAMissingProgram)
{
    host().setComponentText('cvMN', 'text', ".rwk");
    host().sendEvent('cvMN', 'text', 'tent', 0);
    EXPECT_EQ(started(), (std::vector<std::string>{"/leave"}));
    EXPECT_EQ(consoleLines().back(), "Left RW channel");
    EXPECT_THAT(outputLines("voice: started "), ElementsAre(program_ + " /leave"));

    corvane_test::writeFile(dir_.file("plain.txt"), "not a program\n");
    std::string longPath = dir_.path() + "/";
    // Each "./" adds length without changing the folder named, so the program still exists under
    // this path and only the length can stop the start.
    while (longPath.size() < static_cast<std::size_t>(kRogerWilcoPathSize))
        longPath += "./";
    // Registrations that start nothing; "" removes the registry file.
    const std::string registrations[] = {
        dir_.file("no-such-program"),
        dir_.file("plain.txt"),
        dir_.path(),
        longPath + "roger", // the program, but longer than the path buffer
        "",
    };
    const struct {
        const char* line;
        const char* error;
    } commands[] = {{".RWK", "Error deactivating RW"}, {".RW chan", "Error activating RW"}};
    for (const std::string& path : registrations) {
        if (path.empty())
            std::remove(platform::registry::filePath().c_str());
        else
            registerProgram(path);
        // Both commands have to fail with their own message for every registration.
        for (const auto& c : commands) {
            host().setComponentText('cvMN', 'text', c.line);
            host().sendEvent('cvMN', 'text', 'tent', 0);
            EXPECT_EQ(consoleLines().back(), c.error) << c.line << " with " << path;
            // The input line is emptied even when the command fails.
            EXPECT_EQ(host().window('cvMN')->find('text')->text, "") << c.line << " with " << path;
        }
    }
    // A command line longer than the program path buffer is not started.
    registerProgram(program_);
    host().setComponentText('cvMN', 'text', ".RW " + std::string(300, 'c'));
    host().sendEvent('cvMN', 'text', 'tent', 0);
    EXPECT_EQ(consoleLines().back(), "Error activating RW");
    // The single start is the "/leave" at the top, so none of the failed commands after it started
    // anything.
    EXPECT_EQ(outputLines("voice: started ").size(), 1u);
}

} // namespace
