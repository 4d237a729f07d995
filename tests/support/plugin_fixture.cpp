#include "support/plugin_fixture.h"

#include <algorithm>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "app/plugin.h"
#include "support/server_port.h"

namespace corvane_test {

namespace fs = std::filesystem;

std::string MakeDataFolder(const TempDir& dir, const std::vector<std::string>& servers,
                           const std::vector<std::string>* models)
{
    const std::string data = dir.file("data");
    fs::create_directory(data);
    for (const auto& entry : fs::directory_iterator(CORVANE_TEST_DATA)) {
        const std::string name = entry.path().filename().string();
        // Entries that get a version of their own must not be linked: writing cvConnect.win
        // through a link would change the shared test data.
        if ((!servers.empty() && name == "cvConnect.win") || (models != nullptr && name == "cvdat"))
            continue;
        fs::create_symlink(entry.path(), fs::path(data) / name);
    }
    // A null list links the whole shared cvdat folder, while an empty list makes a folder without
    // models.
    if (models != nullptr) {
        fs::create_directory(data + "/cvdat");
        for (const std::string& model : *models)
            fs::copy_file(fs::path(CORVANE_TEST_DATA) / "cvdat" / model, fs::path(data) / "cvdat" / model);
    }
    if (!servers.empty()) {
        std::ostringstream window;
        window << "window \"Connect\"\npopup ipMN";
        // Item names carry two digits: the first server is "ip01", the tenth "ip10".
        for (std::size_t i = 0; i < servers.size(); ++i)
            window << " item ip" << (i + 1 < 10 ? "0" : "") << (i + 1) << " \"" << servers[i] << "\"";
        window << "\nfield csgn\nfield user\nfield pwd_ password\nfield fnam\nfield lnam\nfield base\n"
                  "button okBn text \"Connect\"\nbutton cncl text \"Cancel\"\n";
        writeFile(data + "/cvConnect.win", window.str());
    }
    return data;
}

void PluginHost::SetUp()
{
    // A network test needs the fixed server port on its loopback address.
    if (!servers_.empty()) {
        // Only the first server's address is checked. A skip returns before load, so host_ stays
        // empty, which TearDown's reset accepts.
        const std::string problem = ServerPortProblem(servers_.front());
        if (!problem.empty())
            GTEST_SKIP() << problem;
    }
    prepare();
    load();
}

void PluginHost::prepare()
{
    // Keys and other per-user files of the plug-in stay inside the test's folder.
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    // The shared data folder is used directly when the test changes neither servers nor models.
    data_ = servers_.empty() && models() == nullptr ? std::string(CORVANE_TEST_DATA)
                                                    : MakeDataFolder(dir_, servers_, models());
}

void PluginHost::load()
{
    host::HostOptions options;
    options.pluginPath = CORVANE_TEST_PLUGIN;
    options.dataDir = data_;
    options.settingsFile = dir_.file("host.ini");
    options.registryFile = dir_.file("registry.txt");
    // The host records every line anyway; a stream without a buffer drops
    // the printed copy instead of keeping it for the rest of the process.
    static std::ostream quiet(nullptr);
    // The host gets only a pointer, so the stream is static and outlives it.
    options.out = &quiet;
    host_ = std::make_unique<host::StandInHost>(options);
    std::string error;
    bool loaded = false;
    // Static linking hands over the entry points built into the test program; otherwise the host
    // loads the plug-in from pluginPath.
    if (linking_ == Linking::Static) {
        const host::PluginExports exports{&DLLInitPrivate, &DLLGetSDKVersion, &DLLGetReferenceNumber,
                                          &DLLInit, &DLLKill};
        loaded = host_->load(exports, error);
    } else {
        loaded = host_->load(error);
    }
    ASSERT_TRUE(loaded) << error;
}

void PluginHost::TearDown()
{
    host_.reset();
}

void PluginHost::run(const std::string& command)
{
    std::string error;
    // A failure ends only this function, so a caller's later commands are still tried.
    ASSERT_TRUE(host_->execute(command, error)) << command << ": " << error;
}

void PluginHost::openConnectWindow(const Pilot& pilot, int server)
{
    // Windows are named by four-character constants here and by the same letters as text in the
    // commands.
    if (!host_->isWindowOpen('cvMN'))
        run("menu");
    run("choose cvMN cnmn conn");
    if (host_->isWindowOpen('cvAC'))
        run("close cvAC");
    ASSERT_TRUE(host_->isWindowOpen('cvCN'));
    run("set-text cvCN csgn " + pilot.callsign);
    run("set-text cvCN user " + pilot.userId);
    run("set-text cvCN pwd_ " + pilot.password);
    run("set-text cvCN fnam " + pilot.firstName);
    run("set-text cvCN lnam " + pilot.lastName);
    run("set-text cvCN base " + pilot.homeBase);
    run("choose cvCN ipMN " + std::to_string(server));
}

void PluginHost::connect(const Pilot& pilot, int server)
{
    openConnectWindow(pilot, server);
    run("click cvCN okBn");
}

std::vector<std::string> PluginHost::console() const
{
    return host_->listColumn0('cvMN', 'hist');
}

std::vector<std::string> PluginHost::consoleLines() const
{
    return outputLines("console: ");
}

std::vector<std::string> PluginHost::outputLines(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : host_->output())
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

std::string PluginHost::settingsValue(const std::string& key) const
{
    std::smatch match;
    const std::string text = host_->settingsText();
    // The key must start a line, so "name" does not match inside "nickname=". It goes into the
    // pattern unescaped, and special characters in it act as regex. The first match counts,
    // without a trailing carriage return; a missing key and an empty value both give "".
    if (std::regex_search(text, match, std::regex("(^|\n)" + key + "=([^\r\n]*)")))
        return match[2];
    return "";
}

bool PluginHost::awaitLine(TestServer& server, const std::string& regex, double seconds, std::string* line)
{
    // Looks at the server without waiting and gives the time to the host instead, in steps of 0.05
    // seconds.
    return pollForLine(server, regex, seconds, line, 0.0, [this] { host_->runFor(0.05); });
}

bool PluginHost::pollForLine(TestServer& server, const std::string& regex, double seconds, std::string* line,
                             double look, const std::function<void()>& step)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (server.waitForLine(regex, look, line))
            return true;
        step();
    }
    // A last look catches a line that came during the final step, and gives one look even when
    // `seconds` is 0.
    return server.waitForLine(regex, 0.0, line);
}

std::vector<std::string> PluginHost::consoleSince(std::size_t count) const
{
    const std::vector<std::string> all = consoleLines();
    // With 5 lines and a count of 3 this gives the last two; the min turns a count past the end
    // into an empty result.
    return {all.begin() + static_cast<long>(std::min(count, all.size())), all.end()};
}

bool PluginHost::waitForConsole(const std::string& regex, double seconds)
{
    // The parentheses keep an alternation together: without them "a|b" would accept a "b" in any
    // output line.
    return host_->waitForOutput("^console: (" + regex + ")", seconds);
}

void PluginHost::frames(int count)
{
    // 30 frames make one second of host time.
    for (int i = 0; i < count; ++i)
        host_->frame(1.0f / 30);
}

} // namespace corvane_test
