// A stand-in host with the plug-in loaded, in a temporary folder of its own,
// and the helpers the plug-in's tests drive it with.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/stand_in_host.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace corvane_test {

// Generous time-outs: they bound a wait, they never measure speed.
constexpr double kWait = 10.0;

// A data folder "data" in `dir` of the project's files. When `servers` is
// not empty, its connect window lists them, first entry first; when `models`
// is given, its cvdat folder holds only those model files.
std::string MakeDataFolder(const TempDir& dir, const std::vector<std::string>& servers,
                           const std::vector<std::string>* models = nullptr);

// The pilot typed into the connect window.
struct Pilot {
    std::string callsign = "ABC";
    std::string userId = "1234";
    std::string password = "secret";
    std::string firstName = "Ann";
    std::string lastName = "Lee";
    std::string homeBase = "EGLL";
};

enum class Linking { Dynamic, Static };

// Loads the real plug-in into a real stand-in host. Dynamic loads the built
// libcorvane.so with dlopen; Static uses the entry points linked into the
// test program, so that a test can also reach the plug-in's internals.
// The plug-in's per-user files stay in the test's folder; the host runs on
// the project's data folder unless a derived fixture asks for servers or
// models of its own.
class PluginHost : public ::testing::Test {
  protected:
    explicit PluginHost(Linking linking = Linking::Dynamic, std::vector<std::string> servers = {})
        : linking_(linking), servers_(std::move(servers))
    {
    }
    // prepare(), then load().
    void SetUp() override;
    void TearDown() override;

    // The model files the data folder offers; null: all of the project's.
    virtual const std::vector<std::string>* models() const { return nullptr; }
    // Points the plug-in's per-user files into the test's folder and makes
    // the data folder (data_).
    void prepare();
    // Starts the host on data_ and loads the plug-in.
    void load();

    // Writes the settings file before the plug-in starts.
    void presetSettings(const std::string& ini) { writeFile(dir_.file("host.ini"), ini); }

    host::StandInHost& host() { return *host_; }
    // Runs one script command and fails the test when it is refused.
    void run(const std::string& command);
    void openMainWindow() { run("menu"); }
    // 'conn' (opening the main window first when it is closed), then the
    // connect window filled with `pilot` and the server entry `server`
    // chosen; Connect is not pressed.
    void openConnectWindow(const Pilot& pilot, int server = 0);
    // openConnectWindow, then Connect.
    void connect(const Pilot& pilot = Pilot(), int server = 0);

    // The console's rows, row 0 first.
    std::vector<std::string> console() const;
    // Console lines printed so far, without the "console: " prefix.
    std::vector<std::string> consoleLines() const;
    // The console lines printed after the first `count`.
    std::vector<std::string> consoleSince(std::size_t count) const;
    // Output lines of the host that begin with `prefix` ("alert: ", "sound: "),
    // without it.
    std::vector<std::string> outputLines(const std::string& prefix) const;
    std::string settingsText() const { return host_->settingsText(); }
    std::string settingsValue(const std::string& key) const;

    // Runs frames in real time until `server` receives a line that matches
    // (TestServer::waitForLine); the plug-in answers only in frames.
    bool awaitLine(TestServer& server, const std::string& regex, double seconds = kWait,
                   std::string* line = nullptr);
    // Runs frames until a console line matches (ECMAScript search).
    bool waitForConsole(const std::string& regex, double seconds = kWait);
    // Runs `count` frames of 1/30 s each, as fast as they go.
    void frames(int count);
    // Runs frames in real time for a while.
    void runFor(double seconds) { host_->runFor(seconds); }

    // Looks for a matching line at `server`, each look waiting up to `look`
    // seconds, and runs `step` between looks until `seconds` have passed.
    bool pollForLine(TestServer& server, const std::string& regex, double seconds, std::string* line,
                     double look, const std::function<void()>& step);

    TempDir dir_;
    Linking linking_;
    // The connect window's server list; empty: the project's window.
    std::vector<std::string> servers_;
    std::string data_;
    std::unique_ptr<host::StandInHost> host_;
};

class StaticPluginHost : public PluginHost {
  protected:
    StaticPluginHost() : PluginHost(Linking::Static) {}
};

} // namespace corvane_test
