// The pilot's password after a whole session: log-on, the server echoing the
// last packet ("$ER" 4), TeamSpeak switched to a tower and back to UNICOM,
// the settings written, the connect window listed. The clear text must be in
// no file the session wrote, no console line and no output of the host.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/net_fixture.h"

namespace corvane_test {
namespace {

class Secrets : public NetHost {
  protected:
    Secrets() : NetHost(1) {}
};

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Secrets, TheClearPasswordIsNowhereAfterASession)
{
    const std::string password = "Tr0ub4dor&3x";
    Pilot pilot;
    pilot.password = password;
    TestServer server(serverAddress(0));
    openMainWindow();
    logOn(server, pilot, 0);
    std::string logon;
    ASSERT_TRUE(server.waitForLine("^#AP", 0.1) || !server.lines().empty());
    for (const std::string& line : server.lines())
        if (line.rfind("#AP", 0) == 0)
            logon = line;
    ASSERT_NE(logon.find(password), std::string::npos) << "the server itself needs it";

    server.sendLine("$ERserver:ABC:4");
    // The echo shows the last packet sent: the log-on, or a position report.
    ASSERT_TRUE(waitForConsole("#APABC:|@"));

    // A tower's ATIS answer switches TeamSpeak, UNICOM_CTR switches it back:
    // two addresses that carry the password to the library.
    ASSERT_TRUE(server.addController("XYZ_TWR"));
    ASSERT_TRUE(server.sendFromController("XYZ_TWR", "%XYZ_TWR:18700:5:100:1"));
    ASSERT_TRUE(waitForConsole("====> switched to UNICOM_CTR"));
    run("set-com1 118.7");
    bool asked = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
    while (!(asked = server.waitForControllerLine("XYZ_TWR", "^\\$CQABC:XYZ_TWR:ATIS$", 0.0)) &&
           std::chrono::steady_clock::now() < end)
        runFor(0.05);
    ASSERT_TRUE(asked) << "the tower gets the ATIS request";
    ASSERT_TRUE(server.sendFromController("XYZ_TWR", "#TMXYZ_TWR:ABC:voice.ts.example.org/xyz_twr"));
    ASSERT_TRUE(waitForConsole("----> switched TeamSpeak to XYZ_TWR"));
    run("choose cvMN atc_ atcd");
    run("select cvTC atcL 0");
    run("click cvTC slBn");
    ASSERT_TRUE(waitForConsole("----> Switched TeamSpeak to UNICOM"));
    EXPECT_EQ(outputLines("voice: teamspeak ").size(), 2u);

    // The connect window again, filled with the stored password: the host's
    // listing masks it as the page does.
    run("choose cvMN cnmn conn");
    run("show cvCN");
    const std::string masked =
        "show:   'pwd_' field text=\"" + std::string(password.size(), '*') + "\" password";
    EXPECT_EQ(outputLines(masked).size(), 1u);
    run("click cvCN cncl");

    run("choose cvMN cnmn disc");
    ASSERT_TRUE(waitForConsole("Disconnected from standard network"));
    run("quit");

    for (const std::string& line : outputLines(""))
        EXPECT_EQ(line.find(password), std::string::npos) << "output: " << line;
    for (const std::string& line : consoleLines())
        EXPECT_EQ(line.find(password), std::string::npos) << "console: " << line;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        EXPECT_EQ(fileText(entry.path()).find(password), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 2) << "at least the settings file and the key file";
    EXPECT_NE(settingsValue("Password"), "");
}

} // namespace
} // namespace corvane_test
