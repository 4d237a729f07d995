// What the plug-in's voice switching reaches beside the host: the TeamSpeak
// library loaded by name, the registry and the start of a program.
#include "host/stand_in_host.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/tsremote/tsremote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/host_probe.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace registry = platform::registry;
using corvane_test::op;
using corvane_test::optionsIn;
using corvane_test::printed;
using corvane_test::printedLines;
using corvane_test::readFile;
using corvane_test::TempDir;
using corvane_test::writeFile;
using host::StandInHost;

namespace {

constexpr const char* kRogerKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\roger.exe";

// Loads TSRemote and connects once, as the plug-in does; -1 when the
// library or its function is missing.
int connectOnce(const StandInHost& h, const char* address)
{
    host::Library* library = op<host::LoadLibraryFn>(h, host::kLoadLibrary)("TSRemote");
    if (!library)
        return -1;
    // The host hands back an untyped function, so the cast to TsrConnectFn has to match the real
    // signature of tsrConnect; the compiler cannot check it.
    auto connect = reinterpret_cast<TsrConnectFn>(
        op<host::GetLibraryFunctionFn>(h, host::kGetLibraryFunction)(library, "tsrConnect"));
    // The call has to come before FreeLibrary, since the function's code may be unloaded with its
    // library. Keeping the result in a local lets a missing function, which gives -1, still pass
    // through the release below.
    const int result = connect ? connect(address) : -1;
    op<host::FreeLibraryFn>(h, host::kFreeLibrary)(library);
    return result;
}

TEST(HostTeamSpeak, EachAddressIsShownWithItsPasswordMasked)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    // The expected mask is four asterisks whatever the password's length, even for an empty one,
    // and an address with no password comes out unchanged. In the second case the password is
    // "x?channel=y?z": it runs to the last "?channel=", so stopping at the first would leave "y?z"
    // readable.
    const struct {
        const char *address, *shown;
    } cases[] = {
        {"teamspeak://TS.EXAMPLE.ORG?nickname=ABC?loginname=ann?password=s3cret?channel=LFPG_TWR",
         "teamspeak://TS.EXAMPLE.ORG?nickname=ABC?loginname=ann?password=****?channel=LFPG_TWR"},
        // A password holding the separators themselves is masked whole.
        {"teamspeak://S?nickname=A?loginname=B?password=x?channel=y?z?channel=UNICOM",
         "teamspeak://S?nickname=A?loginname=B?password=****?channel=UNICOM"},
        {"teamspeak://S?nickname=A?loginname=B?password=",
         "teamspeak://S?nickname=A?loginname=B?password=****"},
        {"teamspeak://S?nickname=A", "teamspeak://S?nickname=A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connectOnce(h, c.address), 0) << c.address;
        // Output of earlier rounds stays in the host, so only the last matching line belongs to
        // this address.
        EXPECT_EQ(printedLines(h, "voice: teamspeak ").back(), std::string("voice: teamspeak ") + c.shown);
    }
    // Searches the whole output, not just the voice lines, so a password leaked through any other
    // message is caught too. "?z?" occurs only inside the second case's password.
    for (const auto& line : h.output()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("?z?"), std::string::npos) << line;
    }
}

TEST(HostTeamSpeak, TheLibraryCanRefuseOrBeMissing)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    const char* address = "teamspeak://S?nickname=A?loginname=B?password=p?channel=C";
    h.setTeamSpeakMode(host::TeamSpeakMode::Refuse);
    // A refusal comes from the library itself, so any nonzero result will do. The address must be
    // shown, and masked, even though the connection failed.
    EXPECT_NE(connectOnce(h, address), 0);
    EXPECT_TRUE(printed(h, "voice: teamspeak teamspeak://S?nickname=A?loginname=B?password=****?channel=C"));
    std::string error;
    // ASSERT rather than EXPECT, because the steps after it mean nothing if the mode did not
    // change. The same host then goes from missing back to accept, which shows that a failed load
    // is not remembered.
    ASSERT_TRUE(h.execute("teamspeak missing", error)) << error;
    EXPECT_EQ(connectOnce(h, address), -1);
    EXPECT_TRUE(printed(h, "host: library TSRemote not found"));
    ASSERT_TRUE(h.execute("teamspeak accept", error)) << error;
    EXPECT_EQ(connectOnce(h, address), 0);
    EXPECT_FALSE(h.execute("teamspeak maybe", error));
}

TEST(HostLibraries, NamesAreLookedUpInTheLibraryFolderOnly)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    auto load = op<host::LoadLibraryFn>(h, host::kLoadLibrary);
    auto function = op<host::GetLibraryFunctionFn>(h, host::kGetLibraryFunction);
    auto free = op<host::FreeLibraryFn>(h, host::kFreeLibrary);
    // Case does not matter, and the name may come bare or with .dll or .so; each spelling must
    // lead to a library that has tsrConnect.
    for (const char* name : {"TSRemote", "tsremote", "TSRemote.dll", "TSREMOTE.DLL", "TSRemote.so"}) {
        host::Library* l = load(name);
        ASSERT_NE(l, nullptr) << name;
        EXPECT_NE(function(l, "tsrConnect"), nullptr) << name;
        EXPECT_EQ(function(l, "noSuchFunction"), nullptr) << name;
        free(l);
    }
    // The canonical path names a file that really exists, so its refusal must come from the form
    // of the name and not from a failed search. Likewise libc.so.6 is a name the system's own
    // loader would normally find.
    const std::string outside = fs::canonical(h.libraryDir() + "/TSRemote.so").string();
    for (const std::string& name : {outside, std::string("../lib/TSRemote"), std::string("lib/TSRemote"),
                                    std::string("libc.so.6"), std::string("Missing"), std::string("")})
        EXPECT_EQ(load(name.c_str()), nullptr) << name;
    EXPECT_EQ(load(nullptr), nullptr);
    host::Library* l = load("TSRemote");
    free(l);
    // The pointer is used here only as a value to look up. The host must compare it with the
    // libraries it has loaded and never follow it, and the function lookup below relies on the
    // same check.
    free(l); // the second time the host no longer knows it
    EXPECT_TRUE(printed(h, "host: FreeLibrary of a library the host did not load refused"));
    EXPECT_EQ(function(l, "tsrConnect"), nullptr);
}

// A program that writes its arguments, one a line, to args.txt beside itself.
std::string argumentRecorder(const TempDir& dir, const std::string& folder)
{
    fs::create_directories(dir.file(folder));
    const std::string program = dir.file(folder + "/roger");
    // The script writes to args.tmp and renames it at the end, so whoever waits for args.txt never
    // reads a half-written list. Both paths derive from $0, which makes them independent of the
    // working directory.
    writeFile(program,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
              "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    // Without the execute bit the script could not be started directly.
    chmod(program.c_str(), 0700);
    return program;
}

// Polls because the started program runs on its own and may finish after winExec returns. It waits
// at most 1000 times 10 ms, about ten seconds, then reads whatever is there, so a program that
// never ran shows up as a failed comparison in the caller.
std::string awaitFile(const std::string& path)
{
    for (int i = 0; i < 1000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return readFile(path);
}

TEST(HostProcess, AProgramStartsWithoutAShellWithItsArgumentsApart)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    const std::string program = argumentRecorder(dir, "Roger Wilco");
    const std::string before = fs::current_path().string();
    // If a shell did run the touch commands, their relative names would land here, where the
    // checks below look. The working directory belongs to the whole process, so it is put back
    // before any of the later checks and before the folder is removed.
    fs::current_path(dir.path());
    const std::string line = program + " /join1 x; touch owned $(touch owned2) `touch owned3` \"two words\"";
    // As with the Windows function, a result above 31 means the program was started. The program's
    // path holds a blank and is not quoted, so cutting at the first blank would look for a program
    // ending in "Roger".
    EXPECT_GT(platform::process::winExec(line.c_str(), platform::process::kShowMinimizedNoActivate), 31u);
    const std::string args = awaitFile(dir.file("Roger Wilco/args.txt"));
    fs::current_path(before);
    // Only blanks and double quotes have a meaning: "x;" keeps its semicolon, "$(touch owned2)"
    // becomes two plain arguments, and "two words" stays one without its quotes.
    EXPECT_EQ(args, "/join1\nx;\ntouch\nowned\n$(touch\nowned2)\n`touch\nowned3`\ntwo words\n");
    for (const char* made : {"owned", "owned2", "owned3"}) {
        EXPECT_FALSE(fs::exists(dir.file(made))) << made;
        EXPECT_FALSE(fs::exists(dir.file(std::string("Roger Wilco/") + made))) << made;
    }
    EXPECT_TRUE(printed(h, "voice: started " + program + " /join1 x; touch owned $(touch owned2)"));
}

TEST(HostProcess, AMissingOrUnrunnableProgramReportsFailure)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    writeFile(dir.file("plain.txt"), "not a program\n");
    // A path that leads nowhere and an empty line both give kFileNotFound, while a file that
    // exists but cannot be run gives kBadFormat. A null line, tried after the loop, counts as an
    // empty one.
    const struct {
        std::string line;
        unsigned result;
    } cases[] = {
        {dir.file("nothing/roger") + " /leave", platform::process::kFileNotFound},
        {"", platform::process::kFileNotFound},
        {dir.file("plain.txt") + " /join1 RW1", platform::process::kBadFormat},
        {"\"" + dir.file("nothing here") + "\" /leave", platform::process::kFileNotFound},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::process::winExec(c.line.c_str(), platform::process::kShowNoActivate), c.result)
            << c.line;
    EXPECT_EQ(platform::process::winExec(nullptr, 0), platform::process::kFileNotFound);
    EXPECT_FALSE(printed(h, "voice: started"));
}

TEST(HostProcess, TheProgramOfACommandLineMayHoldBlanksOrQuotes)
{
    TempDir dir;
    const std::string program = argumentRecorder(dir, "Program Files/Roger Wilco");
    // An unquoted path with blanks is recognised when such a program exists; with none, as for
    // /no/such/prog, the first blank ends it. Runs of blanks separate only once, text touching a
    // closing quote joins the argument ("a b"c gives a bc), and "" yields an empty argument.
    const struct {
        std::string line;
        std::string program;
        std::vector<std::string> arguments;
    } cases[] = {
        {program + " /join1 RW LFPG", program, {"/join1", "RW", "LFPG"}},
        {"\"" + program + "\"  /leave", program, {"/leave"}},
        {"  /no/such/prog a  b", "/no/such/prog", {"a", "b"}},
        {"prog \"a b\"c \"\"", "prog", {"a bc", ""}},
    };
    for (const auto& c : cases) {
        const auto split = platform::process::splitCommandLine(c.line);
        EXPECT_EQ(split.program, c.program) << c.line;
        EXPECT_EQ(split.arguments, c.arguments) << c.line;
    }
}

// Reads the unnamed value of a key under the local machine root. The return is the value on
// success, the size the query reported as decimal text if it failed, and empty if the key did not
// open; result tells these apart.
std::string queryDefault(const char* key, std::uint32_t room, long& result)
{
    registry::Key k = 0;
    result = registry::openKey(registry::kLocalMachine, key, &k);
    if (result != registry::kSuccess)
        return {};
    // Filled with '#' so that a value stored without its closing zero would show up as trailing
    // marks.
    std::string value(room, '#');
    // Goes in as the room available and comes back changed by the query, which is how the needed
    // size is learned.
    std::uint32_t size = room;
    result = registry::queryValue(k, nullptr, value.data(), &size);
    EXPECT_EQ(registry::closeKey(k), registry::kSuccess);
    return result == registry::kSuccess ? std::string(value.c_str()) : std::to_string(size);
}

TEST(HostRegistry, TheRogerWilcoPathIsSetAndReadLikeTheRegistry)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    long result = 0;
    EXPECT_EQ(queryDefault(kRogerKey, 260, result), "");
    EXPECT_EQ(result, registry::kFileNotFound); // nothing registered yet

    std::string error;
    ASSERT_TRUE(h.execute(
        std::string("set-registry HKEY_LOCAL_MACHINE\\") + kRogerKey + " = /opt/Roger Wilco/roger", error))
        << error;
    EXPECT_EQ(queryDefault(kRogerKey, 260, result), "/opt/Roger Wilco/roger");
    EXPECT_EQ(queryDefault("software\\MICROSOFT\\windows\\CurrentVersion\\App Paths\\ROGER.EXE", 260, result),
              "/opt/Roger Wilco/roger");                  // names match ignoring case
    // The path has 22 characters and the closing zero makes 23, against a room of 10.
    EXPECT_EQ(queryDefault(kRogerKey, 10, result), "23"); // too small: the size it needs
    EXPECT_EQ(result, registry::kMoreData);
    EXPECT_EQ(queryDefault("Software\\Other", 260, result), "");
    EXPECT_EQ(result, registry::kFileNotFound);

    // A person's edit, with lines the registry cannot read, is seen at once.
    const std::string text = readFile(dir.file("registry.txt"));
    // In the file a key is a bracketed line and its unnamed value is the "@=" line under it.
    EXPECT_NE(text.find("\\App Paths\\roger.exe]\n@=/opt/Roger Wilco/roger\n"), std::string::npos) << text;
    // Rewrites the file behind the host's back with no command in between, so the next query
    // passes only if the file is read afresh and the unreadable lines are skipped.
    writeFile(dir.file("registry.txt"), "garbage line\n[HKEY_LOCAL_MACHINE\\" + std::string(kRogerKey) +
                                            "]\nno equals sign\n@=/usr/local/bin/roger\n");
    EXPECT_EQ(queryDefault(kRogerKey, 260, result), "/usr/local/bin/roger");

    // The first command lacks a root, the second lacks " = " and a value.
    EXPECT_FALSE(h.execute("set-registry Software\\x = 1", error));
    EXPECT_FALSE(h.execute("set-registry HKEY_LOCAL_MACHINE\\x", error));
    // The file keeps one value a line, so a line break inside a value would turn its rest into a
    // line of its own.
    EXPECT_EQ(registry::setValue(registry::kLocalMachine, "Software\\x", nullptr, "a\nb"),
              registry::kInvalidParameter);
    registry::Key k = 0;
    // Neither 0x1234 is a root nor 987654 an opened key; both must be reported as invalid handles.
    EXPECT_EQ(registry::openKey(0x1234, kRogerKey, &k), registry::kInvalidHandle);
    std::uint32_t size = 4;
    EXPECT_EQ(registry::queryValue(987654, nullptr, nullptr, &size), registry::kInvalidHandle);
}

} // namespace
