// Two corvane-host programs logged on to one relaying server see each
// other, with the models they announced, and lose each other when one
// leaves.
#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

#include "support/plugin_fixture.h"
#include "support/relay_server.h"
#include "support/traffic_fixture.h"

extern char** environ;

namespace {

using corvane_test::TempDir;

// Simulated seconds per real second in both programs: the 5 s reports and
// the 45 s expiry pass faster, the same in simulated time.
constexpr const char* kTimeScale = "3";

// A corvane-host program fed commands on its standard input; its output
// lines go to a file.
class HostProgram {
  public:
    HostProgram(const TempDir& dir, const std::string& name, const std::string& data)
        : output_(dir.file(name + ".out"))
    {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string settings = dir.file(name + ".ini"), config = "XDG_CONFIG_HOME=" + dir.file(name);
        std::vector<std::string> args{CORVANE_TEST_HOST_EXE, "--plugin", CORVANE_TEST_PLUGIN, "--data",  data,
                                      "--settings",          settings,   "--time-scale",      kTimeScale};
        args.insert(args.end(), {"--work", dir.file(name + "-work")}); // never the user's own work folder
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env{config};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int failed = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        input_ = in[1];
        if (failed != 0)
            throw std::runtime_error("cannot start corvane-host");
    }
    ~HostProgram()
    {
        send("quit");
        ::close(input_);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void send(const std::string& command)
    {
        const std::string line = command + "\n";
        (void)!::write(input_, line.data(), line.size());
    }
    // Repeats `command` (may be empty) until an output line matches.
    bool await(const std::string& regex, double seconds, const std::string& command = "")
    {
        const std::regex re(regex);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (!command.empty())
                send(command);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::ifstream in(output_);
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, re))
                    return true;
        }
        return false;
    }
    void logOn(const std::string& callsign, int modelRow)
    {
        for (const std::string& c : std::vector<std::string>{
                 "menu", "select cvAC list " + std::to_string(modelRow), "click cvAC slBn",
                 "choose cvMN mp__ mp20", "choose cvMN cnmn conn", "set-text cvCN csgn " + callsign,
                 "set-text cvCN user 1000", "set-text cvCN pwd_ pw", "set-text cvCN fnam A",
                 "set-text cvCN lnam B", "choose cvCN ipMN 0", "click cvCN okBn"})
            send(c);
    }

  private:
    std::string output_;
    pid_t pid_ = -1;
    int input_ = -1;
};

// The row of the project's model table with this description.
int tableRow(const std::string& description)
{
    std::ifstream table(std::string(CORVANE_TEST_DATA) + "/CSL_ICAO.csv");
    int row = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty())
            continue;
        if (line.compare(0, description.size() + 1, description + ",") == 0)
            return row;
        ++row;
    }
    return -1;
}

TEST(TwoPilots, SeeEachOtherWithTheirModelsAndLoseEachOtherWhenOneLeaves)
{
    TempDir dir;
    const std::string address = corvane_test::OwnLoopbackAddress();
    const std::string data = corvane_test::MakeDataFolder(dir, {address});
    corvane_test::RelayServer server(address);
    HostProgram a(dir, "a", data), b(dir, "b", data);
    const int b738 = tableRow("Boeing 737-800"), a320 = tableRow("Airbus A320");
    ASSERT_GE(b738, 0);
    ASSERT_GE(a320, 0);
    a.send("set-position 48.0 2.0 3000");
    b.send("set-position 48.05 2.05 3500");
    b.send("set-heading 270");
    b.send("set-speed 140");
    a.logOn("ABC123", b738);
    b.logOn("XYZ789", a320);
    ASSERT_TRUE(server.waitForLine("^ABC123> #AP", corvane_test::kWait));

    EXPECT_TRUE(server.waitForLine("^XYZ789> @[SNY]?:XYZ789:", corvane_test::kWait));
    EXPECT_TRUE(a.await("^object: name=XYZ789 label=\"XYZ789 - A320\" model=cvdat.A320.cvx lat=48\\.0",
                        corvane_test::kWait, "objects"));
    EXPECT_TRUE(b.await("^object: name=ABC123 label=\"ABC123 - B738\" model=cvdat.B738.cvx lat=48\\.0",
                        corvane_test::kWait, "objects"));

    b.send("choose cvMN cnmn disc");
    EXPECT_TRUE(a.await("^console: Removing acft: XYZ789 \\(not responding\\)", 45.0 / 3 + 10));
}

} // namespace
