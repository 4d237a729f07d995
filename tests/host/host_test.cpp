// Tests of the stand-in host itself: settings file, window files, and the
// corvane-host program's script exit codes.
#include "host/stand_in_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/host_probe.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using corvane_test::op;
using corvane_test::optionsIn;
using corvane_test::printed;
using corvane_test::readFile;
using corvane_test::TempDir;
using corvane_test::writeFile;
using host::StandInHost;
using host::Tag;

namespace {

// Two kinds of test share these helpers. The first kind builds a StandInHost in the test process,
// fetches the operations a plug-in would call with op(), and checks the host's state, its printed
// lines and its files. The second starts the corvane-host program, mostly through runHost(), with
// a script, and checks the exit code and the output. Each test works in a temporary folder of its
// own. Settings are read from the file at each call, so a test may write this text there after the
// host is made.
const char* kSettings = "; written by hand\n"
                        "[Corvane]\n"
                        "Callsign = ABC123\n"
                        "MPDistance=40\n"
                        "Broken=x12\n"
                        "Empty=\n"
                        "\n"
                        "[Other]\n"
                        "Callsign=ZZZ\n"
                        "Speed=7\n";

TEST(HostSettings, ReadIntOverwritesThePresetOnlyForAPresentNumber)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    writeFile(h.settingsPath(), kSettings);
    // `found` is what the call returns and `expected` what the variable holds afterwards. They are
    // checked apart, because a miss must both return 0 and leave the preset alone.
    const struct {
        const char *section, *key;
        int expected, found;
    } cases[] = {
        {"Corvane", "MPDistance", 40, 1}, {"corvane", "mpdistance", 40, 1}, // names match ignoring case
        {"Corvane", "Speed", -5, 0},                                        // only in another section
        {"Other", "Speed", 7, 1},         {"Corvane", "Missing", -5, 0},
        {"Corvane", "Broken", -5, 0}, // present but not a number
        {"Corvane", "Empty", -5, 0},      {"Absent", "MPDistance", -5, 0},
    };
    auto read = op<host::ReadIniIntFn>(h, host::kReadIniInt);
    for (const auto& c : cases) {
        // -5 stands nowhere in the settings, so a variable that was written to by mistake cannot
        // look untouched.
        int value = -5;
        EXPECT_EQ(read(c.section, c.key, &value), c.found) << c.section << "/" << c.key;
        EXPECT_EQ(value, c.expected) << c.section << "/" << c.key;
    }
}

TEST(HostSettings, ReadStringIsBoundedByTheBufferAndKeepsThePresetWhenAbsent)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    writeFile(h.settingsPath(), kSettings);
    // The size counts the ending zero: 4 leaves room for "ABC" and 1 only for the zero itself. A
    // key that is present but empty clears the buffer, whereas a missing key keeps the preset.
    const struct {
        const char* key;
        int size;
        std::string expected;
    } cases[] = {
        {"Callsign", 15, "ABC123"}, // blanks around '=' are not part of the value
        {"Callsign", 4, "ABC"},     // cut to size - 1 and terminated
        {"Callsign", 1, ""},        {"Empty", 8, ""}, {"Missing", 8, "preset"},
    };
    auto read = op<host::ReadIniStringFn>(h, host::kReadIniString);
    for (const auto& c : cases) {
        char buffer[32];
        // The '#' bytes show any write past the given size. "preset" and its zero cover bytes 0 to
        // 6, so bytes 7 to 31 stay '#'.
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, "preset");
        read("Corvane", c.key, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.expected) << c.key << " size " << c.size;
        if (c.expected != "preset") {
            // From byte `size` on, the old contents must still be there. With size 4 the buffer
            // starts with "ABC" and a zero, then bytes 4 and 5 are still the 'e' and 't' of the
            // preset.
            for (std::size_t i = static_cast<std::size_t>(c.size); i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], i < 7 ? "preset"[i] : '#') << c.key << ": byte " << i << " written";
        }
    }
    // With a size of 0 there is no room even for the ending zero, so nothing at all is written.
    char none[4] = "abc";
    EXPECT_EQ(read("Corvane", "Callsign", none, 0), 0);
    EXPECT_STREQ(none, "abc");
}

TEST(HostSettings, WritesReplaceTheWholeFileKeepingEverythingElse)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    writeFile(h.settingsPath(), kSettings);
    auto writeInt = op<host::WriteIniIntFn>(h, host::kWriteIniInt);
    auto writeString = op<host::WriteIniStringFn>(h, host::kWriteIniString);
    // The integer operation takes the address of its value, so the numbers need variables.
    const int distance = 100, fresh = 1;
    // Two writes change existing keys, one adds a key to an existing section and one adds a
    // section. The Callsign in [Other] has the same name as a changed key and must stay ZZZ.
    writeInt("Corvane", "MPDistance", &distance);
    writeInt("Corvane", "AutoWeather", &fresh);
    writeString("Corvane", "Callsign", "N12345");
    writeString("New", "Key", "v");
    // A changed line is written without the blanks around its '='. AutoWeather goes below the last
    // key of its section, ahead of the blank line that ends it, and the new section goes to the
    // end behind a blank line of its own. The comment and the unreadable number stay as they were.
    EXPECT_EQ(h.settingsText(), "; written by hand\n"
                                "[Corvane]\n"
                                "Callsign=N12345\n"
                                "MPDistance=100\n"
                                "Broken=x12\n"
                                "Empty=\n"
                                "AutoWeather=1\n"
                                "\n"
                                "[Other]\n"
                                "Callsign=ZZZ\n"
                                "Speed=7\n"
                                "\n"
                                "[New]\n"
                                "Key=v\n");
    // Nothing but the file itself is left in the folder (no temp files).
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"host.ini"});

    // An edit made by a person while the host runs is seen by the next read.
    writeFile(h.settingsPath(), "[Corvane]\nMPDistance=5\n");
    // The 0 differs from both the 100 written before and the 5 now in the file, so a stale or
    // failed read would show.
    int value = 0;
    op<host::ReadIniIntFn>(h, host::kReadIniInt)("Corvane", "MPDistance", &value);
    EXPECT_EQ(value, 5);
}

TEST(HostSettings, FirstWriteCreatesAPrivateFileAndRefusesLineBreaks)
{
    TempDir dir;
    std::ostringstream out;
    host::HostOptions o = optionsIn(dir, out);
    // Neither folder exists yet; the first write has to make them.
    o.settingsFile = dir.file("sub/folder/host.ini");
    StandInHost h(o);
    auto writeString = op<host::WriteIniStringFn>(h, host::kWriteIniString);
    writeString("Corvane", "Callsign", "N1");
    EXPECT_EQ(h.settingsText(), "[Corvane]\nCallsign=N1\n");
    // The mask keeps just the permission bits of user, group and others, which must be 0600.
    EXPECT_EQ(fs::status(h.settingsPath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A value or name that would add lines of its own is refused whole.
    writeString("Corvane", "Callsign", "X\n[Evil]\nKey=1");
    // An '=' in a key would be read back as the end of a shorter key, and a ']' in a section name
    // as the end of that name. Together with the line breaks above, these are three refusals that
    // must leave the file unchanged.
    writeString("Corvane", "Bad=Key", "1");
    writeString("Co]rvane", "Key", "1");
    EXPECT_EQ(h.settingsText(), "[Corvane]\nCallsign=N1\n");
    EXPECT_TRUE(printed(h, "host: settings write"));
}

// A host killed while it wrote its settings leaves the temporary file
// beside them; the next host removes such files, but not one that a host
// still running is writing (it holds a lock on it) nor any other file.
TEST(HostSettings, TemporaryFilesLeftByAKilledHostAreRemovedAtStart)
{
    TempDir dir;
    writeFile(dir.file("host.ini"), "[Corvane]\nCallsign=N1\n");
    // A leftover is the settings file's name, a dot and six letters or digits. Five or seven
    // characters, another base name or the ending "bak" do not match. Live01 does match and is
    // saved only by its lock.
    const char* kept[] = {"host.ini",         "host.ini.bak",     "host.ini.Ab12C",
                          "host.ini.Ab12Cde", "other.ini.Ab12Cd", "host.ini.Live01"};
    // The first two names are the leftovers to be removed. The others are in `kept`, where
    // host.ini stands as well because it was written above.
    for (const char* name : {"host.ini.Ab12Cd", "host.ini.zZ9yY8", "host.ini.bak", "host.ini.Ab12C",
                             "host.ini.Ab12Cde", "other.ini.Ab12Cd", "host.ini.Live01"})
        writeFile(dir.file(name), "[Corvane]\nPassword=CVPW1:half");
    // A flock lock belongs to the opened file and not to the process, so it also holds against the
    // host in this same process, which opens the file for itself. It must be taken before the host
    // is made and kept until the host is gone.
    const int live = ::open(dir.file("host.ini.Live01").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    std::ostringstream out;
    {
        StandInHost h(optionsIn(dir, out));
        // Clearing up leaves the settings themselves alone, although their name is the start of
        // each leftover's name.
        EXPECT_EQ(h.settingsText(), "[Corvane]\nCallsign=N1\n");
    }
    ::close(live);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    // A folder is listed in no particular order, so the names are compared as a set.
    EXPECT_THAT(names, testing::UnorderedElementsAreArray(kept));
    // The removal is told in the output.
    EXPECT_NE(out.str().find("host.ini.Ab12Cd"), std::string::npos) << out.str();
}

// The settings hold the sealed password: whatever mode the file or the
// file a link names had, each write leaves them readable by the user alone.
TEST(HostSettings, EveryWriteLeavesThemPrivate)
{
    TempDir dir;
    std::ostringstream out;
    // The host is made after `prepare` has run, so it meets the file or link as an earlier user
    // would have left it.
    const struct {
        const char* what;
        std::function<void(const std::string&)> prepare;
    } cases[] = {
        {"a file open to all",
         [](const std::string& path) {
             // The mode is set by chmod after the write, so the umask of the test run has no say
             // in it.
             writeFile(path, "[Corvane]\n");
             ::chmod(path.c_str(), 0644);
         }},
        {"a link to a file open to all",
         [&](const std::string& path) {
             // The link's target lies in the folder above the case's own, and it is the target
             // that is open to all.
             const std::string target = dir.file("elsewhere.ini");
             writeFile(target, "[Corvane]\n");
             ::chmod(target.c_str(), 0644);
             fs::create_symlink(target, path);
         }},
    };
    for (const auto& c : cases) {
        host::HostOptions o = optionsIn(dir, out);
        // Each case has a folder of its own, so the second does not find the first one's file
        // where its link has to go.
        o.settingsFile = dir.file(std::string("case ") + c.what + "/host.ini");
        fs::create_directories(fs::path(o.settingsFile).parent_path());
        c.prepare(o.settingsFile);
        StandInHost h(o);
        op<host::WriteIniStringFn>(h, host::kWriteIniString)("Corvane", "Callsign", "N1");
        EXPECT_EQ(h.settingsText(), "[Corvane]\nCallsign=N1\n") << c.what;
        // status() follows links, so this checks the file that the settings path leads to, whether
        // or not the link is still there.
        EXPECT_EQ(fs::status(h.settingsPath()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << c.what;
    }
}

// The seven window files with the components the plug-in addresses.
TEST(HostWindows, EveryWindowFileLoadsWithItsComponents)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    // A tag is four characters in single quotes, which the compiler packs into one integer. File
    // names differ in case here, as in "cvAcft.WIN".
    const struct {
        Tag window;
        const char* file;
        std::vector<Tag> components;
    } cases[] = {
        {'cvMN',
         "cvMain.win",
         {'hist', 'text', 'spMg', 'modT', 'aFrq', 'idnt', 'iP2P', 'lAIr', 'vAut', 'mp__', 'atc_', 'cnmn',
          'hlmn', 'P2Pm', 'atco', 'atcv', 'MINI'}},
        {'cvCN', "cvConnect.win", {'ipMN', 'csgn', 'user', 'pwd_', 'fnam', 'lnam', 'base', 'okBn'}},
        {'cvTC', "cvATC.win", {'atcL', 'full', 'okBn', 'slBn'}},
        {'cvFP', "cvFP.win", {'ifrB', 'vfrB', 'svfB', 'acID', '_tas', 'depP', 'estT', 'actT', 'crzA',
                              'dest', 'enrH', 'enrM', 'fueH', 'fueM', 'altA', 'rmrk', 'fplA', 'idnt',
                              'frNm', 'lsNm', 'hmBs', 'type', 'acBn', 'okBn', 'cnBn'}},
        {'cvAC', "cvAcft.WIN", {'list', 'slBn'}},
        {'cvPC', "cvPic.win", {'sPic'}},
        {'cvPS',
         "cvP2PSession.win",
         {'stLb', 'aSHo', 'cTSe', 'okBn', 'IpEd', 'sLis', 'plaL', 'sFrq', 'prVa', 'voTr', 'paPr'}},
    };
    auto create = op<host::CreateWindowFn>(h, host::kCreateWindow);
    for (const auto& c : cases) {
        // The 42 is an arbitrary owner. It is read back below, to show that the window keeps what
        // the caller passed.
        ASSERT_EQ(create(c.window, c.file, 42), 1) << c.file;
        const auto w = h.window(c.window);
        // This must stop the test when the window is missing, since the next lines reach through
        // the pointer.
        ASSERT_TRUE(w) << c.file;
        EXPECT_EQ(w->owner, 42);
        for (Tag t : c.components)
            EXPECT_TRUE(w->find(t)) << c.file << " lacks " << host::tagToText(t);
    }
    // The console echoes, the password field masks, the server list starts at 127.0.0.1.
    EXPECT_TRUE(h.window('cvMN')->find('hist')->echo);
    EXPECT_TRUE(h.window('cvCN')->find('pwd_')->password);
    const auto servers = h.window('cvCN')->find('ipMN')->items;
    // The size is asserted first, because the next two lines index the list.
    ASSERT_GE(servers.size(), 2u);
    EXPECT_EQ(servers[0].text, "127.0.0.1");
    EXPECT_EQ(servers[1].text, "127.0.0.2");
    EXPECT_EQ(h.window('cvMN')->find('mp__')->items.size(), 6u);
    // `shows` ties one component to another by tag: atco refers to atcv.
    EXPECT_EQ(h.window('cvMN')->find('atco')->shows, 'atcv');
}

TEST(HostWindows, ABrokenOrMissingFileIsRefusedCleanly)
{
    TempDir dir;
    std::ostringstream out;
    // The third argument makes the temporary folder the place where window files are looked for,
    // so each case can write its own.
    StandInHost h(optionsIn(dir, out, dir.path()));
    // With this folder in place, "sub/../secret.win" leads to a file that exists, so its refusal
    // below is not just that of a missing file.
    fs::create_directory(fs::path(dir.path()) / "sub");
    writeFile(dir.file("secret.win"), "window \"outside\"\n");
    // Each text breaks one rule of the format: the window line comes first, the kind is known, a
    // tag has four characters and is used once, quotes are closed, items belong to popups, a width
    // is a number, and `selected` names an existing item. The `for` and `shows` cases cover
    // references to the component itself, to a missing one, to or from the wrong kind, and to
    // nothing.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"noheader.win", "label abcd\n"},
        {"kind.win", "window \"W\"\nslider abcd\n"},
        {"shorttag.win", "window \"W\"\nlabel abc\n"},
        {"twice.win", "window \"W\"\nlabel abcd\nfield abcd\n"},
        {"quote.win", "window \"W\"\nlabel abcd text \"open\n"},
        {"misplaced.win", "window \"W\"\nlist abcd item xxxx \"no items in lists\"\n"},
        {"number.win", "window \"W\"\nlist abcd column wide \"Title\"\n"},
        {"selected.win", "window \"W\"\npopup abcd item \"one\" selected 3\n"},
        {"forself.win", "window \"W\"\nlabel abcd text \"A\" for abcd\n"},
        {"formissing.win", "window \"W\"\nlabel abcd text \"A\" for zzzz\nfield efgh\n"},
        {"forfield.win", "window \"W\"\nfield abcd for efgh\nfield efgh\n"},
        {"tipbare.win", "window \"W\"\nfield abcd tip bare\n"},
        {"showsmissing.win", "window \"W\"\nvalue abcd shows zzzz\n"},
        {"showsfield.win", "window \"W\"\nvalue abcd shows efgh\nfield efgh\n"},
        {"showsbare.win", "window \"W\"\nvalue abcd shows\nlabel efgh\n"},
        {"showslabel.win", "window \"W\"\nlabel abcd shows efgh\nlabel efgh\n"},
        {"empty.win", ""},
    };
    auto create = op<host::CreateWindowFn>(h, host::kCreateWindow);
    // The tag 'wind' is used again each time, which works because a refused file leaves no window
    // open.
    for (const auto& c : cases) {
        writeFile(dir.file(c.name), c.text);
        EXPECT_EQ(create('wind', c.name, 1), 0) << c.name;
        EXPECT_FALSE(h.isWindowOpen('wind')) << c.name;
        EXPECT_TRUE(printed(h, std::string("host: window file \"") + c.name + "\"")) << c.name;
    }
    // A missing file, two names with folders in them, an empty name and a folder: each gives 0, as
    // does the null name after them.
    for (const char* name : {"missing.win", "sub/../secret.win", "/etc/passwd", "", "sub"})
        EXPECT_EQ(create('wind', name, 1), 0) << name;
    EXPECT_EQ(create('wind', nullptr, 1), 0);
    // A correct file after all the refusals still opens, found ignoring case.
    writeFile(dir.file("Good.WIN"), "window \"W\"\nlabel abcd text \"hi\"\n");
    // This also shows that the refusals left nothing behind that would block the tag.
    EXPECT_EQ(create('wind', "good.win", 1), 1);
    EXPECT_EQ(h.window('wind')->find('abcd')->text, "hi");
}

TEST(HostComponents, PopupsAndListsKeepSelectionsConsistent)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    ASSERT_EQ(op<host::CreateWindowFn>(h, host::kCreateWindow)('cvMN', "cvMain.win", 1), 1);
    auto select = op<host::SelectPopupItemFn>(h, host::kSelectPopupItem);
    auto selection = op<host::GetPopupSelectionFn>(h, host::kGetPopupSelection);
    char text[8];
    // An item is picked either by its index from 0 or by its tag: 4 gives "40 nm" and 'mp5_' the
    // item at index 1. The picks build on each other, so the two that name no item must still
    // report index 1.
    const struct {
        std::uint32_t item;
        int index;
        const char* text;
    } picks[] = {
        {4, 4, "40 nm"},
        {'mp5_', 1, "5 nm"},
        {99, 1, "5 nm"} /* out of range: unchanged */,
        {'none', 1, "5 nm"},
        {5, 5, "100 nm"} /* cut to the buffer */,
    };
    for (const auto& p : picks) {
        select('cvMN', 'mp__', p.item);
        // A size of 7 holds six characters and the ending zero, just enough for "100 nm".
        EXPECT_EQ(selection('cvMN', 'mp__', text, 7), p.index) << p.item;
        EXPECT_STREQ(text, p.text) << p.item;
    }
    op<host::ClearPopupFn>(h, host::kClearPopup)('cvMN', 'mp__');
    // An emptied popup has no selection: the index is -1 and the text is cleared, not left over
    // from the last call.
    EXPECT_EQ(selection('cvMN', 'mp__', text, 7), -1);
    EXPECT_STREQ(text, "");

    auto addRow = op<host::AddListRowFn>(h, host::kAddListRow);
    auto setCell = op<host::SetListCellFn>(h, host::kSetListCell);
    // Each row gets its own number as text, so the rows can still be told apart after a deletion
    // has moved them.
    for (int i = 0; i < 4; ++i) {
        addRow('cvMN', 'hist', 12);
        setCell('cvMN', 'hist', i, 0, std::to_string(i).c_str());
    }
    // There are only rows 0 to 3, so this changes nothing, and it must not add an echo to the
    // count below.
    setCell('cvMN', 'hist', 9, 0, "no such row");
    // Showing row 2 also selects it. Deleting row 0 then moves that row, with the text "2", to
    // index 1.
    op<host::ShowListRowFn>(h, host::kShowListRow)('cvMN', 'hist', 2);
    op<host::DeleteListRowFn>(h, host::kDeleteListRow)('cvMN', 'hist', 0);
    EXPECT_EQ(h.listColumn0('cvMN', 'hist'), (std::vector<std::string>{"1", "2", "3"}));
    auto selected = op<host::GetListSelectionFn>(h, host::kGetListSelection);
    EXPECT_EQ(selected('cvMN', 'hist', 0), 1); // the selected row moved up with its text
    // The last argument asks for the n-th selected row, counted from 0. Only one row is selected,
    // so asking further on gives -1.
    EXPECT_EQ(selected('cvMN', 'hist', 2), -1);
    op<host::DeleteListRowFn>(h, host::kDeleteListRow)('cvMN', 'hist', 1);
    // Deleting the selected row leaves no selection; it does not pass to the row that moves up.
    EXPECT_EQ(selected('cvMN', 'hist', 0), -1);
    // The console list echoes each line set in column 0, once.
    int echoes = 0;
    // rfind() with position 0 matches only at the start of the line. Four rows were given a text,
    // and the deletions and the selection add no echoes.
    for (const auto& line : h.output())
        echoes += line.rfind("console: ", 0) == 0;
    EXPECT_EQ(echoes, 4);
}

// A person's click and the plug-in's SetCheckState / SetButtonState go
// through one rule: a radio button that goes on clears the rest of its group.
TEST(HostComponents, RadioGroupsStayExclusiveWhoeverSetsThem)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    ASSERT_EQ(op<host::CreateWindowFn>(h, host::kCreateWindow)('cvFP', "cvFP.win", 1), 1);
    auto setCheck = op<host::SetCheckStateFn>(h, host::kSetCheckState);
    auto setButton = op<host::SetButtonStateFn>(h, host::kSetButtonState);
    auto getCheck = op<host::GetCheckStateFn>(h, host::kGetCheckState);
    auto getButton = op<host::GetButtonStateFn>(h, host::kGetButtonState);
    enum class By { Person, CheckState, ButtonState };
    // The steps run on one window and build on each other. For example, ifrB going on clears the
    // vfrB of the step before. Switching a radio button off selects no other, so a group may have
    // none on.
    const struct {
        By by;
        Tag radio;
        int on;
        int ifr, vfr, svfr;
    } steps[] = {
        {By::Person, 'vfrB', 1, 0, 1, 0},      {By::CheckState, 'ifrB', 1, 1, 0, 0},
        {By::ButtonState, 'svfB', 1, 0, 0, 1}, {By::CheckState, 'svfB', 0, 0, 0, 0}, // off clears only itself
        {By::Person, 'ifrB', 1, 1, 0, 0},      {By::ButtonState, 'ifrB', 0, 0, 0, 0},
    };
    for (const auto& s : steps) {
        // The click goes through the host's own method, which tells whether it found the
        // component, while the other two ways are plug-in operations.
        if (s.by == By::Person)
            ASSERT_TRUE(h.setComponentCheck('cvFP', s.radio, s.on));
        else
            (s.by == By::CheckState ? setCheck : setButton)('cvFP', s.radio, s.on);
        const std::string what = host::tagToText(s.radio) + "=" + std::to_string(s.on);
        // After each step the whole group is read through both getters, so the check state and the
        // button state are seen to be one and the same.
        const std::pair<Tag, int> expected[] = {{'ifrB', s.ifr}, {'vfrB', s.vfr}, {'svfB', s.svfr}};
        for (const auto& [radio, state] : expected) {
            EXPECT_EQ(getCheck('cvFP', radio), state) << what << ": " << host::tagToText(radio);
            EXPECT_EQ(getButton('cvFP', radio), state) << what << ": " << host::tagToText(radio);
        }
    }
    EXPECT_FALSE(h.setComponentCheck('cvFP', 'none', 1));
}

TEST(HostWorld, AnglesWrapIntoTheirRangesAndDistancesAreGreatCircles)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    auto wrap = op<host::WrapDegreesFn>(h, host::kWrapDegrees);
    auto wrapSigned = op<host::WrapDegreesSignedFn>(h, host::kWrapDegreesSigned);
    // The first range is 0 up to but not including 360, the second -180 up to but not including
    // 180, so 180 becomes -180 there. Adding 360 to -1e-20 rounds to exactly 360 in a double,
    // which lies outside the range and has to come out as 0.
    const struct {
        double in, wrapped, wrappedSigned;
    } angles[] = {
        {0, 0, 0},         {360, 0, 0}, {-90, 270, -90}, {180, 180, -180},
        {-180, 180, -180}, {725, 5, 5}, {-1e-20, 0, 0},  {359.5, 359.5, -0.5},
    };
    for (const auto& a : angles) {
        EXPECT_DOUBLE_EQ(wrap(a.in), a.wrapped) << a.in;
        EXPECT_DOUBLE_EQ(wrapSigned(a.in), a.wrappedSigned) << a.in;
    }
    auto distance = op<host::GetDistanceFn>(h, host::kGetDistance);
    // Latitude and longitude are in arc-seconds, so 60 is one minute. The second leg runs from 359
    // degrees 59 minutes to 0 degrees 1 minute: two minutes across longitude 0, not the long way
    // round.
    const struct {
        host::Position from, to;
        double feet;
    } legs[] = {
        {{0, 0, 0}, {60, 0, 0}, 6087.2},                         // one arc-minute of latitude
        {{0, 359 * 3600.0 + 3540, 0}, {0, 60, 0}, 2 * 6087.2},   // across longitude 0
        {{90 * 3600.0, 0, 0}, {-90 * 3600.0, 0, 0}, 65739855.7}, // pole to pole: half the circumference
        {{1000, 2000, 0}, {1000, 2000, 500}, 0},                 // altitude does not count
    };
    // One foot of tolerance covers the rounding of the expected values, even over half the
    // circumference.
    for (const auto& l : legs)
        EXPECT_NEAR(distance(&l.from, &l.to), l.feet, 1.0) << l.from.lat << "," << l.from.lon;
    // A null position gives a distance of 0.
    EXPECT_EQ(distance(nullptr, &legs[0].to), 0);
}

// Runs the real corvane-host with a script; returns the exit code and output.
int runHost(const TempDir& dir, const std::string& script, std::string& output,
            const std::string& options = "")
{
    writeFile(dir.file("script.txt"), script);
    // The caller's options stand behind the fixed ones, so that a second --work takes the place of
    // the first, and ahead of the redirections. Error output goes to the same file, so the tests
    // see both streams. The line is run by a shell, which is why options may hold quoted words.
    const std::string command = "XDG_CONFIG_HOME=" + dir.file("config") + " " + CORVANE_TEST_HOST_EXE +
                                " --script " + dir.file("script.txt") + " --settings " +
                                dir.file("host.ini") + " --work " + dir.file("work") + " --registry " +
                                dir.file("registry.txt") + " --rate 60 " + options + " > " +
                                dir.file("out.txt") + " 2>&1";
    const int status = std::system(command.c_str());
    output = readFile(dir.file("out.txt"));
    // -1 is no exit code, so a run that ended in another way cannot match an expected one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostProgram, ExpectTimesOutWithExitCodeOne)
{
    // The first expect is met and the second runs out after 0.3 seconds. The exit code 1 tells
    // this from a refused start, which gives 2 in the tests below, and the plug-in is unloaded all
    // the same.
    TempDir dir;
    std::string output;
    EXPECT_EQ(
        runHost(dir, "menu\nexpect 5 window: open cvMN\nexpect 0.3 never printed [x]yz\nquit\n", output), 1)
        << output;
    EXPECT_NE(output.find("window: open cvMN"), std::string::npos) << output;
    EXPECT_NE(output.find("host: expect: no line matched \"never printed [x]yz\""), std::string::npos)
        << output;
    EXPECT_NE(output.find("host: unloaded the plug-in"), std::string::npos) << output;
}

// --command lines run in their order before the script; a refused one
// stops the program before the script begins.
TEST(HostProgram, FirstCommandsRunBeforeTheScript)
{
    // The first case opens the main window with --command alone, since the script has no "menu"
    // line. The inner quotes keep set-position and its three numbers together as one option for
    // the shell.
    const struct {
        const char* options;
        int code;
        const char* line;
    } cases[] = {
        {"--command 'set-position 49.0097 2.5479 392' --command menu", 0, "window: open cvMN"},
        {"--command frobnicate", 2, "host: --command frobnicate: unknown command \"frobnicate\""},
    };
    for (const auto& c : cases) {
        // A new folder per case keeps the first run's settings and output away from the second.
        TempDir dir;
        std::string output;
        EXPECT_EQ(runHost(dir, "expect 0.5 ^window: open cvMN$\nsettings\n", output, c.options), c.code)
            << c.options << "\n"
            << output;
        EXPECT_NE(output.find(c.line), std::string::npos) << c.options << "\n" << output;
        // "settings: " is printed by the script's last line, so it must be there when the run
        // succeeds and missing when the program stopped before the script.
        EXPECT_EQ(output.find("settings: ") != std::string::npos, c.code == 0) << c.options << "\n" << output;
    }
}

// A page port another program listens on, as the web library's own options
// had it (SO_REUSEPORT), is not shared: the program stops before the script.
TEST(HostProgram, ABrowserViewPortThatIsTakenStopsTheProgram)
{
    // The socket stays open until the end of the test and is closed even when an assertion leaves
    // early.
    struct Listening {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ~Listening() { ::close(fd); }
    } other;
    const int yes = 1;
    // The option has to be set before bind(). Linux lets two sockets of one user share a port when
    // both have it set, so only with it here does the test show that the program does not share.
    setsockopt(other.fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in address{};
    // The port is left at 0, so the system picks a free one, and getsockname() tells which. A
    // fixed number could already be in use on the test machine.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(other.fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(other.fd, 5), 0);
    ASSERT_EQ(getsockname(other.fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    TempDir dir;
    std::string output;
    // The exit code is 2, as for the other refused starts, and the "menu" line leaves no trace in
    // the output.
    EXPECT_EQ(runHost(dir, "menu\nexpect 5 ^window: open cvMN$\n", output, "--ui " + port), 2) << output;
    EXPECT_NE(output.find("host: cannot listen on 127.0.0.1:" + port + ": the port is taken"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("window: open cvMN"), std::string::npos) << output;
}

// A work folder that cannot be made stops the program before the script.
TEST(HostProgram, AWorkFolderThatCannotBeMadeStopsTheProgram)
{
    TempDir dir;
    // Nothing can be made below a plain file, not even by root, whereas a folder without write
    // permission would not stop root.
    writeFile(dir.file("a-file"), "");
    std::string output;
    // runHost() has already given a --work of its own. The message below names this later one, so
    // the last option wins.
    EXPECT_EQ(
        runHost(dir, "menu\nexpect 5 ^window: open cvMN$\n", output, "--work " + dir.file("a-file/work")), 2)
        << output;
    // The text stops at the colon because the reason that follows is the system's wording.
    EXPECT_NE(output.find("host: cannot make " + dir.file("a-file/work") + ": "), std::string::npos)
        << output;
    EXPECT_EQ(output.find("window: open cvMN"), std::string::npos) << output;
}

TEST(HostProgram, ASettingsFileThatIsNotThereYetIsSaidToBeMadeNew)
{
    TempDir dir;
    std::string output;
    const std::string announced = "host: settings file " + dir.file("host.ini") +
                                  " does not exist yet: a new one is made when a setting is first written";
    // Both runs use the same folder. The choice in this one makes the plug-in store a distance,
    // which creates the file, so the second run finds it and has nothing to announce.
    ASSERT_EQ(runHost(dir, "menu\nchoose cvMN mp__ mp5_\n", output), 0) << output;
    EXPECT_NE(output.find(announced), std::string::npos) << output;
    ASSERT_TRUE(fs::exists(dir.file("host.ini")));
    ASSERT_EQ(runHost(dir, "menu\n", output), 0) << output;
    EXPECT_EQ(output.find(announced), std::string::npos) << output;
}

TEST(HostProgram, BadCommandsAreReportedAndTheScriptGoesOn)
{
    TempDir dir;
    std::string output;
    // The exit code stays 0 although five lines are refused. The click comes before "menu" so that
    // its window is not open yet, and set-value names a component that exists but is of the wrong
    // kind. The valid lines in between show that the script goes on, and that a comment may follow
    // a command.
    EXPECT_EQ(runHost(dir,
                      "# a comment\n"
                      "frobnicate\n"
                      "click cvMN okBn\n"
                      "choose cvMNX mp__ 1\n"
                      "run soon\n"
                      "menu   # open it\n"
                      "expect 5 ^window: open cvMN$\n"
                      "set-value cvMN mp__ 3\n"
                      "choose cvMN mp__ mp5_\n"
                      "expect 5 ^console: Changed MP distance to: 5$\n"
                      "settings\n",
                      output),
              0)
        << output;
    // One message for each refused line, and at the end the stored distance, which shows that the
    // good choice after them took effect.
    for (const char* line :
         {"host: unknown command \"frobnicate\"", "host: click: window cvMN is not open",
          "host: choose: WIN must be a four-character tag", "host: run: SECONDS",
          "host: set-value: mp__ is a popup, not a value control", "settings:   MPDistance=5"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

TEST(HostProgram, AScriptOpensTheMainWindowStoresTheDistanceAndExits)
{
    TempDir dir;
    std::string output;
    // Each expect waits for the effect of the line before it, so the next choice is not made
    // before the plug-in has reacted. The script ends without "quit", which is a normal end too.
    EXPECT_EQ(runHost(dir,
                      "menu\n"
                      "expect 5 ^window: open cvMN$\n"
                      "expect 5 ^console: Please choose your aircraft now$\n"
                      "choose cvMN hlmn abut\n"
                      "expect 5 ^window: open cvPC$\n"
                      "choose cvMN mp__ mp40\n"
                      "expect 5 ^console: Changed MP distance to: 40$\n"
                      "choose cvMN cnmn exit\n"
                      "expect 5 ^window: close cvPC$\n",
                      output),
              0)
        << output;
    const std::string settings = readFile(dir.file("host.ini"));
    // The section line is part of the searched text, so the distance must be the first key below
    // [Corvane].
    EXPECT_NE(settings.find("[Corvane]\nMPDistance=40\n"), std::string::npos) << settings;
    // The script itself waits only for cvPC to close. The output must show the main window and
    // cvAC closed as well by the time the program ends.
    for (const char* window : {"cvMN", "cvAC", "cvPC"})
        EXPECT_NE(output.find(std::string("window: close ") + window), std::string::npos) << window;
}

TEST(HostProgram, FrameStatsTimeEveryIdleCallAndTheHostOperationsApart)
{
    TempDir dir;
    // The reset drops the frames of the start and of the opening window, so only the one second
    // after it is counted. The first line has a bad argument, to show that it is refused without
    // ending the script.
    writeFile(dir.file("script.txt"), "frame-stats bogus\nmenu\nrun 0.5\nframe-stats reset\nrun 1\n"
                                      "frame-stats\nquit\n");
    const std::string command =
        "XDG_CONFIG_HOME=" + dir.file("config") + " " + CORVANE_TEST_HOST_EXE + " --script " +
        dir.file("script.txt") + " --settings " + dir.file("host.ini") + " --work " + dir.file("work") +
        " --rate 60 --frame-stats " + dir.file("frames.txt") + " > " + dir.file("out.txt") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir.file("out.txt"));
    const std::string output = readFile(dir.file("out.txt"));
    EXPECT_NE(output.find("host: frame-stats: the only argument is reset"), std::string::npos) << output;
    // The file starts with three lines that are not frames: the summary, the memory use and a
    // heading. After them comes one line per frame.
    std::istringstream frames(readFile(dir.file("frames.txt")));
    std::string summary, resident, heading;
    std::getline(frames, summary);
    std::getline(frames, resident);
    std::getline(frames, heading);
    int counted = 0;
    ASSERT_EQ(std::sscanf(summary.c_str(), "# frames %d,", &counted), 1) << summary;
    // After the reset: about one second of frames at 60 a second.
    EXPECT_GT(counted, 20) << summary;
    EXPECT_LT(counted, 100) << summary;
    for (const char* part :
         {"; idle median ", "; host operations median ", "; plug-in alone median ", " worst "})
        EXPECT_NE(summary.find(part), std::string::npos) << part << "\n" << summary;
    // The summary is printed too, by the command and at the end.
    EXPECT_NE(output.find("host: frame stats: frames "), std::string::npos) << output;
    long kilobytes = 0, peak = 0;
    EXPECT_EQ(std::sscanf(resident.c_str(), "# resident %ld kB, peak %ld kB", &kilobytes, &peak), 2)
        << resident;
    EXPECT_GT(kilobytes, 0);
    // The peak can equal the present use but never lie below it.
    EXPECT_GE(peak, kilobytes);
    int lines = 0;
    // The counter goes up after the body, so during the first line it is 0 while the frame's
    // number is 1.
    for (std::string line; std::getline(frames, line); ++lines) {
        int number = 0;
        double idle = -1, operations = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf", &number, &idle, &operations), 3) << line;
        EXPECT_EQ(number, lines + 1) << line;
        // The time of an idle call includes the host operations made during it, so it cannot be
        // the smaller one.
        EXPECT_GE(idle, operations) << line;
        EXPECT_GE(operations, 0) << line;
    }
    // The rows must match the summary's count, so the reset has to act on both.
    EXPECT_EQ(lines, counted);
}

TEST(HostProgram, FrameStatsAreKeptOnlyWhenAsked)
{
    TempDir dir;
    std::string output;
    // The command is answered with a hint, and the script still ends with 0.
    EXPECT_EQ(runHost(dir, "menu\nrun 0.2\nframe-stats\nquit\n", output), 0) << output;
    EXPECT_NE(output.find("host: frame stats are kept only with --frame-stats FILE"), std::string::npos)
        << output;
    // The colon matters: the hint also starts with "host: frame stats", but only a real summary
    // goes on with ": frames".
    EXPECT_EQ(output.find("host: frame stats: frames"), std::string::npos) << output;
}

} // namespace

namespace {

TEST(HostMends, ChecksAreHeldToOnOrOffAndSettingsFaultsAreNamed)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    ASSERT_EQ(op<host::CreateWindowFn>(h, host::kCreateWindow)('cvMN', "cvMain.win", 1), 1);
    auto setCheck = op<host::SetCheckStateFn>(h, host::kSetCheckState);
    auto getCheck = op<host::GetCheckStateFn>(h, host::kGetCheckState);
    // Any value but 0 counts as on and is held as 1, so 5 and -1 both read back as 1. The 0
    // between them shows that the state really changes each time.
    for (const auto& [set, held] : std::vector<std::pair<int, int>>{{5, 1}, {0, 0}, {-1, 1}, {1, 1}}) {
        setCheck('cvMN', 'idnt', set);
        EXPECT_EQ(getCheck('cvMN', 'idnt'), held) << set;
    }
    std::string error;
    // execute() runs one script command inside the test process. No setting was written here, so
    // the command has to say that there is no file yet.
    ASSERT_TRUE(h.execute("settings", error));
    EXPECT_TRUE(printed(h, "settings: " + dir.file("host.ini") + " (no file yet"));
}

TEST(HostProgram, MendsForNewUsers)
{
    TempDir dir;
    writeFile(dir.file("host.ini"), "stray=1\n[Corvane]\nMPDistance=20\njust words\n");
    std::string output;
    // The same popup is asked for an unknown tag and for an index beyond its items. Both are
    // refused with a message, and the exit code stays 0.
    EXPECT_EQ(runHost(dir,
                      "help\n"
                      "menu\n"
                      "expect 5 ^window: open cvMN$\n"
                      "choose cvMN mp__ mp99\n"
                      "choose cvMN mp__ 99\n",
                      output),
              0)
        << output;
    for (const char* line : {"host: choose: no item mp99 in 'mp__'", "host: choose: no item 99 in 'mp__'",
                             "line 1 cannot be read and is passed over: \"stray=1\"",
                             "line 4 cannot be read and is passed over: \"just words\"",
                             "  load-flightplan FILE", "  set-registry HKEY_LOCAL_MACHINE\\KEY = VALUE"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    // Neither refused choice may reach the plug-in, which would have printed this line.
    EXPECT_EQ(output.find("Changed MP distance"), std::string::npos) << output;
    // The program works in a folder of its own, which holds the METAR folder.
    EXPECT_TRUE(fs::is_directory(dir.file("work/METAR")));
    // is_symlink() looks at the link itself and not at what it leads to.
    EXPECT_TRUE(fs::is_symlink(dir.file("work/CSL_ICAO.csv")));
}

TEST(HostProgram, CtrlCUnloadsThePluginAndStops)
{
    TempDir dir;
    // The pipe becomes the program's standard input. Its write end stays open until the program
    // has ended, so the end is brought about by the signal and not by input running out.
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    const std::string out = dir.file("out.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy at descriptor 0 stays open in the new program, while both original ends close there
    // because of O_CLOEXEC. The program therefore does not hold its own write end.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // `argv` points into these strings, so they must stay unchanged until the program is started.
    // The list has to end with a null pointer.
    std::vector<std::string> args{CORVANE_TEST_HOST_EXE, "--settings", dir.file("host.ini"),    "--work",
                                  dir.file("work"),      "--registry", dir.file("registry.txt")};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn() returns the error number itself, so 0 is the success to check for.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    ASSERT_EQ(write(in[1], "menu\n", 5), 5);
    // Polls for up to 10 seconds, 1000 times 10 ms, until the window is open. A signal sent
    // earlier could arrive before the plug-in is loaded, and there would be nothing to unload.
    for (int i = 0; i < 1000 && readFile(out).find("window: open cvMN") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    const std::string output = readFile(out);
    // 130 is 128 plus 2, the number of SIGINT, as shells report it. WIFEXITED demands that the
    // program caught the signal and exited by itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << "\n" << output;
    // Both lines are searched for as one text, so the unloading must follow the interruption with
    // nothing printed in between.
    EXPECT_NE(output.find("host: interrupted\nhost: unloaded the plug-in"), std::string::npos) << output;
}

} // namespace
