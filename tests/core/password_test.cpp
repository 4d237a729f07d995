// The protected password form and its per-account key file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/password.h"
#include "platform/user_folders.h"
#include "support/plugin_fixture.h"

namespace {

using corvane_test::readFile;
using corvane_test::TempDir;
using corvane_test::writeFile;

// Checks that a password survives being protected and revealed, and that a key or value in doubt
// is refused and not guessed at. Each test has a temporary folder standing for one user account,
// chosen through XDG_CONFIG_HOME, which decides where the key file lies. protect() makes that key
// on first use, and reveal() turns a refusal into "!" and the reason, so tests can compare plain
// strings. The environment is shared by the whole process, so a test that looks at another account
// has to switch back before using the first one's key.
class Password : public ::testing::Test {
  protected:
    void SetUp() override { useAccount(account_); }

    // Points the key file at one account's configuration folder.
    static void useAccount(const TempDir& account)
    {
        // The config folder itself does not exist yet, which lets a test see whether and with
        // which permissions it is made.
        setenv("XDG_CONFIG_HOME", (account.path() + "/config").c_str(), 1);
    }
    static std::string protect(const char* clear)
    {
        std::string stored;
        const PasswordResult r = ProtectPassword(clear, stored);
        EXPECT_TRUE(r.ok) << r.problem;
        return stored;
    }
    // The clear text for `stored`, "!" + the problem when refused.
    static std::string reveal(const std::string& stored)
    {
        // Room for 14 characters and the terminator, which is why longer passwords come back cut
        // to 14.
        char clear[15];
        // Filled with other text first, so that an empty result after a refusal must have been
        // written by the call.
        std::memset(clear, 'x', sizeof clear);
        const PasswordResult r = RevealPassword(stored.c_str(), clear, sizeof clear);
        if (!r.ok) {
            EXPECT_STREQ(clear, "") << "a refused value leaves the password empty";
            EXPECT_FALSE(r.problem.empty());
            return "!" + r.problem;
        }
        return clear;
    }
    static mode_t modeOf(const std::string& path)
    {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Keeps the permission bits and drops the file type, so the result compares directly with
        // values such as 0600.
        return st.st_mode & 07777;
    }
    std::string keyPath() const { return account_.path() + "/config/corvane/password.key"; }

    TempDir account_;
};

TEST_F(Password, RoundTripsWithoutShowingTheTextOrItsLength)
{
    // Includes 14 characters, which just fit, and 15, which lose the last one. The others hold
    // spaces and punctuation, the marker of the protected form itself, and bytes outside ASCII.
    const struct {
        const char* clear;
        const char* revealed;
    } cases[] = {
        {"secret12", "secret12"},
        {"a", "a"},
        {"exactly14chars", "exactly14chars"},
        {"fifteen-chars-x", "fifteen-chars-"},
        {" =;#[x] ", " =;#[x] "},
        {"CVPW1:looklike", "CVPW1:looklike"},
        {"\xe9t\xe9", "\xe9t\xe9"},
    };
    // The length for a single letter is the measure for all the others: an equal size means that
    // the stored text does not tell how long the password is.
    const std::size_t length = protect("z").size();
    for (const auto& c : cases) {
        const std::string stored = protect(c.clear);
        EXPECT_TRUE(IsProtectedPassword(stored.c_str())) << stored;
        if (std::strlen(c.revealed) >= 6) { // shorter texts turn up in base64 by chance
            EXPECT_EQ(stored.find(c.revealed), std::string::npos) << c.clear;
        }
        EXPECT_EQ(stored.size(), length) << c.clear;
        EXPECT_LT(stored.size(), static_cast<std::size_t>(kStoredPasswordSize));
        // After the marker only letters, digits, "-" and "_" may appear, so the value holds no
        // space, "=", "+" or "/".
        EXPECT_EQ(stored.find_first_not_of(
                      "CVPW1:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << stored;
        EXPECT_EQ(reveal(stored), c.revealed) << c.clear;
    }
    // A fresh nonce each time: the same password never gives the same text.
    EXPECT_NE(protect("secret12"), protect("secret12"));
}

TEST_F(Password, EmptyPasswordIsStoredEmptyWithoutAKey)
{
    EXPECT_EQ(protect(""), "");
    // A null pointer counts as an empty password.
    EXPECT_EQ(protect(nullptr), "");
    EXPECT_EQ(reveal(""), "");
    // Neither storing nor reading an empty password may create the key file.
    EXPECT_NE(::access(keyPath().c_str(), F_OK), 0);
}

// The first protect() makes the key and the folders above it, open to the owner alone. Later calls
// reuse the key, as a new one would make the values already stored unreadable.
TEST_F(Password, KeyIsMadeOnceForTheOwnerOnly)
{
    EXPECT_EQ(PasswordKeyPath(), keyPath());
    EXPECT_NE(::access(keyPath().c_str(), F_OK), 0) << "no key before it is needed";
    const std::string stored = protect("secret12");
    EXPECT_EQ(modeOf(keyPath()), 0600u);
    EXPECT_EQ(modeOf(account_.path() + "/config/corvane"), 0700u);
    EXPECT_EQ(modeOf(account_.path() + "/config"), 0700u);

    const std::string key = readFile(keyPath());
    EXPECT_EQ(key.size(), 32u);
    protect("other");
    EXPECT_EQ(readFile(keyPath()), key) << "an existing key is kept";
    EXPECT_EQ(reveal(stored), "secret12");

    // Only the key file is left behind: no temporary file.
    const std::filesystem::directory_iterator folder(account_.path() + "/config/corvane");
    // A directory iterator can be walked only once, so the entries are counted in this one pass.
    EXPECT_EQ(std::distance(begin(folder), end(folder)), 1);
}

TEST_F(Password, KeyFolderFollowsTheConfigurationFolderRules)
{
    // Without XDG_CONFIG_HOME the folder comes from HOME, so HOME has to point into the temporary
    // folder before anything is written.
    setenv("HOME", account_.path().c_str(), 1);
    const struct {
        const char* xdg; // null: unset
        std::string expected;
    } cases[] = {
        {nullptr, account_.path() + "/.config/corvane/password.key"},
        {"", account_.path() + "/.config/corvane/password.key"},
        {"relative/config", account_.path() + "/.config/corvane/password.key"},
        {"/somewhere/else", "/somewhere/else/corvane/password.key"},
    };
    // An unset, empty or relative XDG_CONFIG_HOME falls back to .config below HOME, and only an
    // absolute path is taken. The loop just asks for the path and creates nothing.
    for (const auto& c : cases) {
        if (c.xdg == nullptr)
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        EXPECT_EQ(PasswordKeyPath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    // The last case left /somewhere/else in place, and the key made next must not go there.
    unsetenv("XDG_CONFIG_HOME");
    const std::string stored = protect("secret12");
    EXPECT_EQ(modeOf(account_.path() + "/.config/corvane/password.key"), 0600u);
    EXPECT_EQ(reveal(stored), "secret12");
}

// A relative or empty $HOME is no home: the key file, the settings and
// the registry all go below the password database's home, so they never
// part ways.
TEST_F(Password, ARelativeHomeGivesTheKeyAndTheSettingsOneFolder)
{
    const passwd* entry = getpwuid(geteuid());
    // The expected path is built from this entry, so there is nothing to compare with when it is
    // missing or not absolute.
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
        GTEST_SKIP() << "this account has no home in the password database";
    const std::string config = std::string(entry->pw_dir) + "/.config";
    const char* was = std::getenv("HOME");
    // Copied because setenv may make the pointer from getenv invalid. Afterwards the pointer only
    // tells whether HOME was set at all.
    const std::string before = was ? was : "";
    unsetenv("XDG_CONFIG_HOME");
    // Only paths are asked for here. Protecting a password would write a key into the real home of
    // the account running the test.
    for (const char* home : {"relative/home", ""}) {
        setenv("HOME", home, 1);
        EXPECT_EQ(PasswordKeyPath(), config + "/corvane/password.key") << "HOME=" << home;
        EXPECT_EQ(platform::UserFolder(platform::UserFolderKind::Config, "."), config) << "HOME=" << home;
    }
    // HOME belongs to the whole process, so later tests would otherwise run with the empty value
    // of the last round.
    if (was)
        setenv("HOME", before.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(Password, KeyOpenToOtherUsersIsRefused)
{
    const std::string stored = protect("secret12");
    // Owner access alone is accepted, and 0400 is enough because an existing key is only read. A
    // single read or write bit for the group or for others is refused.
    const struct {
        mode_t mode;
        bool accepted;
    } cases[] = {
        {0600, true}, {0400, true}, {0640, false}, {0604, false}, {0620, false}, {0602, false}, {0644, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(keyPath().c_str(), c.mode), 0);
        const std::string revealed = reveal(stored);
        std::string again;
        // Writing has to obey the same rule as reading, or new passwords would be stored under a
        // key that others can read.
        const PasswordResult written = ProtectPassword("secret12", again);
        if (c.accepted) {
            EXPECT_EQ(revealed, "secret12") << std::oct << c.mode;
            EXPECT_TRUE(written.ok) << std::oct << c.mode << " " << written.problem;
        } else {
            // The message names the key file, so the pilot can tell which file to put right.
            EXPECT_NE(revealed.find(keyPath()), std::string::npos) << std::oct << c.mode << " " << revealed;
            EXPECT_NE(revealed.find("other users"), std::string::npos) << revealed;
            EXPECT_FALSE(written.ok) << std::oct << c.mode;
            EXPECT_EQ(again, "") << "nothing to store from a refused key";
            EXPECT_EQ(written.problem.find("secret12"), std::string::npos);
        }
        EXPECT_EQ(modeOf(keyPath()), c.mode) << "the plug-in does not change the key's mode";
    }
}

TEST_F(Password, KeyThatIsNoPlainFileOfTheRightSizeIsRefused)
{
    const std::string stored = protect("secret12");
    const std::string key = readFile(keyPath());
    const std::string elsewhere = account_.file("elsewhere.key");

    // Damaged: too short, too long.
    for (const std::string& content : {key.substr(0, 31), key + "x", std::string()}) {
        writeFile(keyPath(), content);
        const std::string revealed = reveal(stored);
        EXPECT_NE(revealed.find("damaged"), std::string::npos) << revealed;
        std::string again;
        EXPECT_FALSE(ProtectPassword("secret12", again).ok);
        EXPECT_EQ(readFile(keyPath()), content) << "a damaged key is not replaced behind the pilot's back";
    }

    // A symbolic link is not followed, even to the right key.
    writeFile(elsewhere, key);
    // With the permissions right and the content the true key, the link is the only reason left
    // for a refusal.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
    ASSERT_EQ(::unlink(keyPath().c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), keyPath().c_str()), 0);
    EXPECT_EQ(reveal(stored).substr(0, 1), "!");

    // A folder in its place.
    ASSERT_EQ(::unlink(keyPath().c_str()), 0);
    // The folder has owner-only permissions, so it must be refused for not being a plain file.
    ASSERT_EQ(::mkdir(keyPath().c_str(), 0700), 0);
    EXPECT_EQ(reveal(stored).substr(0, 1), "!");
    std::string again;
    EXPECT_FALSE(ProtectPassword("secret12", again).ok);
}

TEST_F(Password, ValueProtectedForAnotherAccountReadsAsEmpty)
{
    // Three stages follow: an account without a key, the same account with a key of its own, and
    // the first account again.
    const std::string stored = protect("secret12");

    TempDir other;
    useAccount(other);
    const std::string noKey = reveal(stored);
    EXPECT_NE(noKey.find("another user account"), std::string::npos) << noKey;
    EXPECT_NE(::access((other.path() + "/config/corvane/password.key").c_str(), F_OK), 0)
        << "reading makes no key";

    protect("mine"); // the other account now has a key of its own
    // A key can now be read but does not fit the value. The result has to be the same message and
    // not wrong text passed off as a password.
    const std::string wrongKey = reveal(stored);
    EXPECT_NE(wrongKey.find("another user account"), std::string::npos) << wrongKey;
    EXPECT_EQ(wrongKey.find("secret12"), std::string::npos);

    useAccount(account_);
    // Work under the other account must have left the first key as it was.
    EXPECT_EQ(reveal(stored), "secret12");
}

TEST_F(Password, DamagedValueReadsAsEmpty)
{
    const std::string stored = protect("secret12");
    std::string flipped = stored;
    // Position 20 lies behind the six characters of the marker. Choosing between two letters makes
    // sure that the character really changes.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    // The last character holds padding bits; the one before it is all tag.
    std::string flippedTag = stored;
    char& tag = flippedTag[flippedTag.size() - 2];
    tag = tag == 'A' ? 'B' : 'A';
    // These have the wrong length, a changed character, or characters that the stored form does
    // not use. The last one puts "+" at position 16 and keeps the length, so only that character
    // is wrong.
    const std::string cases[] = {
        "CVPW1:",
        stored.substr(0, stored.size() - 1),
        stored.substr(0, 40),
        stored + "A",
        stored + " ",
        flipped,
        flippedTag,
        "CVPW1:" + std::string(stored.size() - 6, '*'),
        "CVPW1:" + stored.substr(6, 10) + "+" + stored.substr(17),
    };
    for (const auto& c : cases) {
        // The marker alone makes a value count as protected. Otherwise a damaged one would be
        // taken for a clear password and used as it stands.
        EXPECT_TRUE(IsProtectedPassword(c.c_str())) << c;
        EXPECT_EQ(reveal(c).substr(0, 1), "!") << c;
    }
}

TEST_F(Password, ClearValueOfAnEarlierVersionIsTakenAsItIs)
{
    // Clear values are also cut to 14 characters. The marker has to match exactly, so small
    // letters or a missing colon leave the value clear.
    const struct {
        const char* stored;
        const char* clear;
    } cases[] = {
        {"secret12", "secret12"},
        {"a-much-longer-password-text", "a-much-longer-"},
        {"cvpw1:lowercase", "cvpw1:lowercas"},
        {"CVPW1", "CVPW1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(IsProtectedPassword(c.stored)) << c.stored;
        EXPECT_EQ(reveal(c.stored), c.clear) << c.stored;
    }
    EXPECT_NE(::access(keyPath().c_str(), F_OK), 0) << "a clear value needs no key";
}

TEST_F(Password, RevealHonoursTheBufferSize)
{
    const std::string stored = protect("secret12");
    // Four characters and the terminator: "secret12" is cut to "secr", and this still counts as
    // success.
    char small[5];
    EXPECT_TRUE(RevealPassword(stored.c_str(), small, sizeof small).ok);
    EXPECT_STREQ(small, "secr");
    // One byte holds only the terminator, and the "x" put there first shows that it was written.
    char none[1] = {'x'};
    EXPECT_TRUE(RevealPassword("clear", none, sizeof none).ok);
    EXPECT_STREQ(none, "");
    // Without room even for the terminator the call has to fail and leave the null pointer alone.
    EXPECT_FALSE(RevealPassword(stored.c_str(), nullptr, 0).ok);
}

} // namespace
