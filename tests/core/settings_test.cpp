// The settings store, through the stand-in host and its settings file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/settings.h"
#include "support/plugin_fixture.h"

namespace {

using corvane_test::readFile;
using corvane_test::StaticPluginHost;
using corvane_test::TempDir;
using corvane_test::writeFile;

class Settings : public StaticPluginHost {
  protected:
    // Starts the host again on this settings file ("" for none).
    void startWith(const std::string& ini)
    {
        // The host goes down before its file is touched, and the new file must be in place before
        // SetUp starts the next one.
        TearDown();
        std::filesystem::remove(dir_.file("host.ini"));
        // With empty text no file is created, so the host meets a missing settings file and not an
        // empty one.
        if (!ini.empty())
            presetSettings(ini);
        SetUp();
    }
    // Starts the host again on the settings file as it is.
    void restart()
    {
        // The folder and its settings file outlive the TearDown, so what the new host reads can
        // only have come from disk.
        TearDown();
        SetUp();
    }
    // Tied to dir_, so it goes on naming the first account's key even after a test points
    // XDG_CONFIG_HOME elsewhere.
    std::string keyPath() const { return dir_.file("config/corvane/password.key"); }

    // Every place a clear password must not reach: files, console, notices,
    // alerts and the host's output.
    void expectNowhere(const std::string& secret)
    {
        // The walk is recursive so that the key's folder under config is searched as well as the
        // settings file beside it. It is limited to dir_.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(readFile(entry.path().string()).find(secret), std::string::npos) << entry.path();
            }
        }
        const auto contains = [&](const std::vector<std::string>& lines) {
            // An empty list gives false here, so a channel that received nothing passes.
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.find(secret) != std::string::npos; });
        };
        EXPECT_FALSE(contains(console()));
        EXPECT_FALSE(contains(host().notices()));
        EXPECT_FALSE(contains(host().alerts()));
        EXPECT_FALSE(contains(host().output()));
    }
    bool consoleHas(const std::string& words)
    {
        // One named container supplies both begin and end; two separate calls could yield
        // iterators of different vectors.
        const auto rows = console();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& r) { return r.find(words) != std::string::npos; });
    }

    // Each text is shorter than its buffer, so strcpy fits and a round trip must return it uncut.
    static PilotIdentity filled()
    {
        PilotIdentity p;
        std::strcpy(p.callsign, "ABC123");
        std::strcpy(p.userId, "1234");
        std::strcpy(p.password, "secret12");
        std::strcpy(p.firstName, "Ann");
        std::strcpy(p.lastName, "Lee");
        std::strcpy(p.homeBase, "EGLL");
        std::strcpy(p.serverAddress, "127.0.0.1");
        return p;
    }
    // Fills the fields with values that no test expects from a read, which tells a field that was
    // reset from one that was skipped.
    static PilotIdentity scribbled()
    {
        PilotIdentity p;
        // The arrays decay to char pointers, so buffers of different sizes can share one list.
        for (char* text : {p.callsign, p.userId, p.password, p.firstName, p.homeBase})
            std::strcpy(text, "junk");
        std::strcpy(p.lastName, "junk");
        // This differs from the junk because ReadPilotIdentity has to leave the server address as
        // it was, and a test looks for exactly this value.
        std::strcpy(p.serverAddress, "10.9.8.7");
        return p;
    }
};

TEST_F(Settings, PilotStartsAsNewbieWithEmptyTexts)
{
    const PilotIdentity& p = pilot();
    EXPECT_STREQ(p.callsign, "NEWBIE");
    for (const char* text : {p.userId, p.password, p.firstName, p.lastName, p.homeBase, p.serverAddress})
        EXPECT_STREQ(text, "");
    // The sizes include the terminator: 15 bytes hold 14 characters and 128 hold 127, which is
    // where the truncation test expects its cuts.
    EXPECT_EQ(sizeof p.callsign, 15u);
    EXPECT_EQ(sizeof p.lastName, 128u);
    EXPECT_EQ(sizeof p.serverAddress, 20u);
}

TEST_F(Settings, WithoutTheSectionEveryReadGivesItsDefault)
{
    // Three forms of absence: no file, the keys under a foreign section, and an empty section. The
    // foreign values differ from the defaults (40 against 0, AutoWeather 0 against 1), so a lookup
    // that ignored section names would be caught.
    const char* files[] = {
        "",
        "[Other]\nCallsign=ABC\nPassword=x\nMPDistance=40\nAutoWeather=0\nLowAIRes=1\nAutoPopup=1\n",
        "[Corvane]\n",
    };
    for (const char* ini : files) {
        startWith(ini);
        PilotIdentity p = scribbled();
        ReadPilotIdentity(p);
        EXPECT_STREQ(p.callsign, "NEWBIE") << ini;
        for (const char* text : {p.userId, p.password, p.firstName, p.lastName, p.homeBase})
            EXPECT_STREQ(text, "") << ini;
        EXPECT_STREQ(p.serverAddress, "10.9.8.7") << "the server address is not a settings key";

        EXPECT_EQ(ReadServerIndex(), 0) << ini;
        EXPECT_EQ(ReadSettingInt(kMpDistanceKey, kMpDistanceDefault), 0) << ini;
        // This is the option here whose default is not 0, so a read that returned plain zero for a
        // missing key would fail on it.
        EXPECT_EQ(ReadSettingInt(kAutoWeatherKey, kAutoWeatherDefault), 1) << ini;
        EXPECT_EQ(ReadSettingInt(kEnableNatServerKey, kEnableNatServerDefault), 0) << ini;
        EXPECT_EQ(ReadSettingInt(kLowAiResKey, kLowAiResDefault), 0) << ini;
        EXPECT_FALSE(ReadAutoPopup()) << ini;

        char callsign[kCallsignSize] = "junk";
        ReadCallsign(callsign);
        EXPECT_STREQ(callsign, "NEWBIE") << ini;
        char address[kLastP2PDirectIpSize] = "junk";
        ReadLastDirectAddress(address);
        EXPECT_STREQ(address, "") << ini;
        // The key file may appear only once a password is stored; these reads must leave the
        // folder without one.
        EXPECT_FALSE(std::filesystem::exists(keyPath())) << "reading makes no key";
    }
}

TEST_F(Settings, LongTextsArriveCutToTheirBuffers)
{
    // 200 characters against a 128-byte buffer: 127 survive and the last byte is the terminator.
    const std::string lastName(200, 'L');
    // Each value is longer than its buffer. The password has no CVPW1: prefix, so it is taken as
    // clear text and cut like the others.
    startWith("[Corvane]\nCallsign=CALLSIGN-OF-20-CHARS\nUsername=1234567890123456\nPassword=clear-and-far-"
              "too-long\n"
              "Firstname=" +
              std::string(40, 'F') + "\nLastname=" + lastName + "\nHomebase=HOMEBASE-LONG\n" +
              "LastP2PDirectIP=192.168.100.200:7463\n");
    PilotIdentity p;
    ReadPilotIdentity(p);
    // The stored name has 20 characters; the first 14 end just after the second hyphen and the
    // digits 20.
    EXPECT_STREQ(p.callsign, "CALLSIGN-OF-20");
    EXPECT_EQ(std::strlen(p.callsign), 14u);
    EXPECT_STREQ(p.userId, "12345678901234");
    EXPECT_STREQ(p.password, "clear-and-far-");
    EXPECT_EQ(std::string(p.firstName), std::string(29, 'F'));
    EXPECT_EQ(std::string(p.lastName), lastName.substr(0, 127));
    EXPECT_STREQ(p.homeBase, "HOMEBASE-");

    char callsign[kCallsignSize];
    ReadCallsign(callsign);
    // The single-field reader must cut at the same place as the full identity read.
    EXPECT_STREQ(callsign, p.callsign);
    char address[kLastP2PDirectIpSize];
    ReadLastDirectAddress(address);
    // The longest dotted IPv4 address has 15 characters; that much is kept and the port after it
    // is dropped.
    EXPECT_STREQ(address, "192.168.100.200");
}

TEST_F(Settings, StoresTheIdentityInOrderWithThePasswordProtected)
{
    openMainWindow();
    const PilotIdentity written = filled();
    WritePilotIdentity(written, 2);

    const std::string text = host().settingsText();
    const char* order[] = {"[Corvane]",         "\nServerIP=2\n",    "\nCallsign=ABC123\n",
                           "\nUsername=1234\n", "\nPassword=CVPW1:", "\nFirstname=Ann\n",
                           "\nLastname=Lee\n",  "\nHomebase=EGLL\n"};
    // Searching for each piece from where the last one was found proves the order as well as the
    // presence.
    std::size_t at = 0;
    for (const char* piece : order) {
        const std::size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " in order in\n" << text;
        // The position stays at the start of the match and does not move past it: a piece ends
        // with the newline that the next piece begins with, and skipping that newline would make
        // the next search fail.
        at = found;
    }
    expectNowhere("secret12");

    // Read back by this host and by a fresh one on the same file.
    for (int pass = 0; pass < 2; ++pass) {
        // Fresh junk on each pass, so the second pass cannot succeed on values left by the first.
        PilotIdentity p = scribbled();
        ReadPilotIdentity(p);
        EXPECT_STREQ(p.password, "secret12");
        EXPECT_STREQ(p.callsign, "ABC123");
        EXPECT_STREQ(p.userId, "1234");
        EXPECT_STREQ(p.firstName, "Ann");
        EXPECT_STREQ(p.lastName, "Lee");
        EXPECT_STREQ(p.homeBase, "EGLL");
        EXPECT_EQ(ReadServerIndex(), 2);
        // After pass 0 this replaces the host that did the writing, so pass 1 depends on the file
        // and the stored key alone.
        restart();
    }
}

TEST_F(Settings, ClearPasswordOfAnEarlierVersionIsUsedAndProtectedAtTheNextWrite)
{
    startWith("[Corvane]\nCallsign=ABC123\nPassword=secret12\n");
    PilotIdentity p;
    ReadPilotIdentity(p);
    EXPECT_STREQ(p.password, "secret12");
    // Protection is applied by a write, so the file must still hold the clear text at this point.
    EXPECT_EQ(settingsValue("Password"), "secret12") << "reading alone changes nothing";

    WritePilotIdentity(p, 0);
    // rfind with position 0 can only match at the start, so a result of 0 means the value begins
    // with the prefix.
    EXPECT_EQ(settingsValue("Password").rfind("CVPW1:", 0), 0u) << settingsValue("Password");
    expectNowhere("secret12");
    PilotIdentity again;
    ReadPilotIdentity(again);
    EXPECT_STREQ(again.password, "secret12");
}

TEST_F(Settings, PasswordProtectedForAnotherAccountReadsAsEmpty)
{
    // Stores the password under the first account's key, before the configuration folder is
    // switched.
    WritePilotIdentity(filled(), 1);

    // The same settings file, opened by another account.
    TempDir otherAccount;
    // The key is looked up below XDG_CONFIG_HOME, so a new empty folder makes the process act as
    // an account without that key, while the settings file stays the same.
    setenv("XDG_CONFIG_HOME", otherAccount.path().c_str(), 1);
    openMainWindow();
    PilotIdentity p = scribbled();
    ReadPilotIdentity(p);
    // Only the password depends on the key. It must come back empty, neither as the stored CVPW1:
    // text nor as the earlier junk.
    EXPECT_STREQ(p.password, "");
    EXPECT_STREQ(p.callsign, "ABC123") << "the other keys still arrive";
    EXPECT_STREQ(p.homeBase, "EGLL");
    EXPECT_TRUE(consoleHas("another user account"));

    // The pilot types it again; this account's own key protects it now.
    PilotIdentity typed = filled();
    // A different password shows that the value read back was stored by this write and is not the
    // first account's.
    std::strcpy(typed.password, "theirs99");
    WritePilotIdentity(typed, 1);
    ReadPilotIdentity(p);
    EXPECT_STREQ(p.password, "theirs99");
    // Both accounts write to the one settings file in dir_, so a single scan covers what each of
    // them stored.
    expectNowhere("secret12");
    expectNowhere("theirs99");
}

TEST_F(Settings, KeyOpenToOtherUsersStoresNoPassword)
{
    // This first write creates the key file and leaves a protected password in the settings, the
    // stale value checked for below.
    WritePilotIdentity(filled(), 0);
    // Mode 0644 lets group and others read the key. The assertion also proves that the key exists,
    // since chmod fails on a missing file.
    ASSERT_EQ(::chmod(keyPath().c_str(), 0644), 0);
    openMainWindow();

    PilotIdentity p = filled();
    std::strcpy(p.password, "newpass99");
    // The callsign changes along with the password, to show that refusing the password does not
    // stop the rest of the write.
    std::strcpy(p.callsign, "XYZ789");
    WritePilotIdentity(p, 3);
    EXPECT_EQ(settingsValue("Password"), "") << "neither the clear text nor a stale value";
    EXPECT_EQ(settingsValue("Callsign"), "XYZ789");
    EXPECT_EQ(settingsValue("Homebase"), "EGLL");
    // The message has to name the key file, so the pilot can find the one whose permissions are at
    // fault.
    EXPECT_TRUE(consoleHas(keyPath()));
    EXPECT_TRUE(consoleHas("the password is not stored"));

    PilotIdentity readBack = scribbled();
    ReadPilotIdentity(readBack);
    EXPECT_STREQ(readBack.password, "");
    expectNowhere("newpass99");
    expectNowhere("secret12");
}

TEST_F(Settings, OptionsRoundTripAndAutoPopupIsOnForAnyNonZeroValue)
{
    const struct {
        const char* stored;
        // The -1 case separates a test against zero from one for greater than zero, and 2
        // separates it from a test for exactly 1.
        bool on;
    } popups[] = {{"0", false}, {"1", true}, {"2", true}, {"-1", true}};
    for (const auto& c : popups) {
        startWith(std::string("[Corvane]\nAutoPopup=") + c.stored + "\n");
        EXPECT_EQ(ReadAutoPopup(), c.on) << c.stored;
    }

    const struct {
        const char* key;
        // Each value differs from that option's default, so a write that was lost cannot pass
        // unnoticed.
        int value;
    } options[] = {{kMpDistanceKey, 100}, {kAutoWeatherKey, 0}, {kEnableNatServerKey, 1}, {kLowAiResKey, 1}};
    for (const auto& o : options)
        WriteSettingInt(o.key, o.value);
    WriteLastDirectAddress("127.0.0.5");
    restart();
    // The fallback -7 is none of the stored values, so a key missing after the restart fails
    // instead of matching by chance.
    for (const auto& o : options)
        EXPECT_EQ(ReadSettingInt(o.key, -7), o.value) << o.key;
    char address[kLastP2PDirectIpSize];
    ReadLastDirectAddress(address);
    EXPECT_STREQ(address, "127.0.0.5");
    // The section header is still the first thing in the file, so the writes went in below it.
    EXPECT_EQ(host().settingsText().find("[Corvane]"), 0u);
}

// A settings file with damage among its good lines: the good keys arrive,
// the damaged lines give defaults, and a write keeps every byte of them.
TEST_F(Settings, DamagedLinesGiveDefaultsAndSurviveEveryWrite)
{
    // The explicit length 13 is needed because of the embedded zero byte; built from the pointer
    // alone, the string would stop after four bytes.
    const std::string garbage("\x01\x02\xff\xfe\0binary\x7f\x80", 13);
    const std::string longLine(200000, 'x');
    // Of an overlong line the host shows 80 characters and then the full byte count.
    const std::string longShown = std::string(80, 'x') + "... (200000 bytes)";
    const struct {
        const char* what;
        std::string damage;
        const char* shown; // how the host names the line; null: it reads as a key
    } cases[] = {
        {"binary garbage", garbage, "?????binary??"},
        {"a very long line", longLine, longShown.c_str()},
        {"a very long value", "Firstname=" + longLine, nullptr},
        {"a line without '='", "Lastname", "Lastname"},
        {"a key of binary garbage", "Homebase\x01\x02=\xff", nullptr},
    };
    for (const auto& c : cases) {
        const std::string before =
            "[Corvane]\nCallsign=ABC123\n" + c.damage + "\nUsername=1234\n[Other]\nKeep=" + garbage + "\n";
        startWith(before);
        PilotIdentity p = scribbled();
        ReadPilotIdentity(p);
        EXPECT_STREQ(p.callsign, "ABC123") << c.what;
        EXPECT_STREQ(p.userId, "1234") << c.what;
        EXPECT_STREQ(p.lastName, "") << c.what;
        EXPECT_STREQ(p.homeBase, "") << c.what;
        // Only the case with the overlong first name has a readable key; its 200000 characters are
        // cut to 29.
        EXPECT_EQ(std::string(p.firstName), c.damage.rfind("Firstname=", 0) == 0 ? std::string(29, 'x') : "")
            << c.what;
        // The host names the line it cannot read, printable and shortened.
        if (c.shown) {
            const auto out = host().output();
            EXPECT_TRUE(
                std::any_of(out.begin(), out.end(),
                            [&](const std::string& l) {
                                return l.find(std::string("line 3 cannot be read and is passed over: \"") +
                                              c.shown + "\"") != std::string::npos;
                            }))
                << c.what << "\n"
                << testing::PrintToString(out);
        }

        WriteSettingInt(kMpDistanceKey, 40);
        const std::string after = settingsText();
        // The text up to [Other] must open the new file unchanged, so the added key belongs at the
        // end of its own section.
        EXPECT_EQ(after.find(before.substr(0, before.find("[Other]"))), 0u) << c.what;
        EXPECT_NE(after.find("\nMPDistance=40\n"), std::string::npos) << c.what;
        EXPECT_NE(after.find("[Other]\nKeep=" + garbage + "\n"), std::string::npos) << c.what;
        // The file may grow by the 14 bytes of the new line and no more. Together with the
        // unchanged beginning and the unchanged [Other] part, this accounts for each byte.
        EXPECT_EQ(after.size(), before.size() + std::string("MPDistance=40\n").size()) << c.what;
        EXPECT_EQ(ReadSettingInt(kMpDistanceKey, 0), 40) << c.what;
    }
}

// A settings file that is there but cannot be read: every read gives its
// default, nothing is written over it, and the host says why.
TEST_F(Settings, AnUnreadableSettingsFileGivesDefaultsAndIsNeverWrittenOver)
{
    const std::string ini = dir_.file("host.ini");
    const std::string stored = "[Corvane]\nCallsign=ABC123\nHomebase=EGLL\n";
    const struct {
        const char* what;
        bool asRoot; // the fault holds for root too
        // make runs while the host is down and sets up the fault; mend undoes it so the test can
        // inspect the path and the next case starts clear.
        std::function<void()> make, mend;
    } cases[] = {
        {"a folder in its place", true,
         [&] {
             std::filesystem::remove(ini);
             std::filesystem::create_directory(ini);
         },
         [&] { std::filesystem::remove_all(ini); }},
        {"no permission to read", false,
         [&] {
             // Mode 0200 still allows writing, so the file system would not stop an overwrite; the
             // refusal has to come from the settings code.
             writeFile(ini, stored);
             ::chmod(ini.c_str(), 0200);
         },
         [&] { ::chmod(ini.c_str(), 0600); }},
    };
    for (const auto& c : cases) {
        // Permission bits do not keep root from reading, so under root this case would have no
        // fault to test.
        if (!c.asRoot && ::geteuid() == 0) {
            std::printf("skipped case \"%s\": runs as root, who may read any file\n", c.what);
            continue;
        }
        TearDown();
        c.make();
        SetUp();
        openMainWindow();
        PilotIdentity p = scribbled();
        ReadPilotIdentity(p);
        EXPECT_STREQ(p.callsign, "NEWBIE") << c.what;
        EXPECT_STREQ(p.homeBase, "") << c.what;
        EXPECT_EQ(ReadSettingInt(kAutoWeatherKey, kAutoWeatherDefault), 1) << c.what;

        // Two kinds of write are tried, a single option and a whole identity, and the stored text
        // must survive both.
        WriteSettingInt(kMpDistanceKey, 40);
        WritePilotIdentity(filled(), 1);
        const auto said = [&](const std::string& words) {
            const auto out = host().output();
            return std::any_of(out.begin(), out.end(),
                               [&](const std::string& l) { return l.find(words) != std::string::npos; });
        };
        EXPECT_TRUE(said("settings file " + ini + " cannot be read")) << c.what;
        EXPECT_TRUE(
            said("settings write [Corvane] MPDistance refused: the settings file " + ini + " cannot be read"))
            << c.what;
        c.mend();
        // Mending the folder case removes the path, so the comparison applies only where a real
        // file was there to be damaged.
        if (std::filesystem::is_regular_file(ini)) {
            EXPECT_EQ(readFile(ini), stored) << c.what << ": nothing was written over it";
        }
        // The trailing dot in the prefix leaves out host.ini itself and catches names made by
        // adding a suffix to it.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            EXPECT_EQ(entry.path().filename().string().rfind("host.ini.", 0), std::string::npos)
                << c.what << ": no temp file left behind";
    }
}

} // namespace
