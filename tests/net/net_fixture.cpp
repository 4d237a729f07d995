#include "net/net_fixture.h"

#include <chrono>
#include <filesystem>
#include <sstream>

#include "core/plugin.h"

namespace corvane_test {

namespace fs = std::filesystem;

NetHost::NetHost(std::vector<std::string> servers, Linking linking)
    : servers_(std::move(servers)), linking_(linking)
{
}

void NetHost::SetUp()
{
    // Set before the plug-in is loaded, so that code following the XDG convention finds the test's
    // directory and not the user's own configuration.
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    // The project's data files, with a server list of the test's own.
    const std::string data = dir_.file("data");
    fs::create_directory(data);
    // The connect window is left out because it is written below: through a link, that write would
    // change the project's own file.
    for (const auto& entry : fs::directory_iterator(CORVANE_TEST_DATA))
        if (entry.path().filename() != "cvConnect.win")
            fs::create_symlink(entry.path(), fs::path(data) / entry.path().filename());
    std::ostringstream window;
    window << "window \"Connect\"\npopup ipMN";
    // The padding keeps the item names at four characters: index 0 gives ip01, index 9 gives ip10.
    // It holds for up to 99 servers.
    for (std::size_t i = 0; i < servers_.size(); ++i)
        window << " item ip" << (i + 1 < 10 ? "0" : "") << (i + 1) << " \"" << servers_[i] << "\"";
    window << "\nfield csgn\nfield user\nfield pwd_ password\nfield fnam\nfield lnam\nfield base\n"
              "button okBn text \"Connect\"\nbutton cncl text \"Cancel\"\n";
    writeFile(data + "/cvConnect.win", window.str());

    host::HostOptions options;
    options.pluginPath = CORVANE_TEST_PLUGIN;
    options.dataDir = data;
    options.settingsFile = dir_.file("host.ini");
    // Static, so that the stream outlives every host that is given its address.
    static std::ostringstream quiet;
    options.out = &quiet;
    host_ = std::make_unique<host::StandInHost>(options);
    std::string error;
    bool loaded = false;
    if (linking_ == Linking::Static) {
        const host::PluginExports exports{&DLLInitPrivate, &DLLGetSDKVersion, &DLLGetReferenceNumber,
                                          &DLLInit, &DLLKill};
        loaded = host_->load(exports, error);
    } else {
        loaded = host_->load(error);
    }
    ASSERT_TRUE(loaded) << error;
}

void NetHost::TearDown()
{
    // The test body's own servers are gone by now, while dir_ with the host's files still exists.
    host_.reset();
}

void NetHost::run(const std::string& command)
{
    std::string error;
    // A failed ASSERT returns from this function only; the caller goes on with its next command.
    ASSERT_TRUE(host_->execute(command, error)) << command << ": " << error;
}

void NetHost::openMainWindow()
{
    run("menu");
    if (host_->isWindowOpen('cvAC'))
        run("close cvAC");
}

void NetHost::openConnectWindow(const Pilot& pilot, int server)
{
    if (!host_->isWindowOpen('cvMN'))
        openMainWindow();
    run("choose cvMN cnmn conn");
    if (host_->isWindowOpen('cvAC'))
        run("close cvAC");
    ASSERT_TRUE(host_->isWindowOpen('cvCN'));
    // Every field is set, even to an empty text, so nothing from an earlier case or the stored
    // settings remains.
    run("set-text cvCN csgn " + pilot.callsign);
    run("set-text cvCN user " + pilot.userId);
    run("set-text cvCN pwd_ " + pilot.password);
    run("set-text cvCN fnam " + pilot.firstName);
    run("set-text cvCN lnam " + pilot.lastName);
    run("set-text cvCN base " + pilot.homeBase);
    run("choose cvCN ipMN " + std::to_string(server));
}

void NetHost::connect(const Pilot& pilot, int server)
{
    openConnectWindow(pilot, server);
    run("click cvCN okBn");
}

void NetHost::logOn(TestServer& server, const Pilot& pilot, int serverIndex)
{
    connect(pilot, serverIndex);
    // The server's waits run no host frames, so the log-on has to go out without any.
    ASSERT_TRUE(server.waitForClient(kWait));
    ASSERT_TRUE(server.waitForLine("^#AP", kWait));
}

bool NetHost::awaitLine(TestServer& server, const std::string& regex, double seconds, std::string* line)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (server.waitForLine(regex, 0.0, line))
            return true;
        host_->runFor(0.05);
    }
    // One last look, for a line that arrived during the final frames.
    return server.waitForLine(regex, 0.0, line);
}

bool NetHost::waitForConsole(const std::string& regex, double seconds)
{
    // The group keeps an alternative such as "a|b" behind the prefix; without it, b could match
    // any output line.
    return host_->waitForOutput("^console: (" + regex + ")", seconds);
}

std::vector<std::string> NetHost::consoleLines() const
{
    return outputLines("console: ");
}

std::vector<std::string> NetHost::outputLines(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : host_->output())
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

void NetHost::frames(int count)
{
    // The host is told the frame time, so frames(30) stands for one second however fast it runs.
    for (int i = 0; i < count; ++i)
        host_->frame(1.0f / 30);
}

} // namespace corvane_test
