// The plug-in in a stand-in host, with a connect window whose server list
// names loopback addresses of the test's own, and test servers on them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/StandInHost.h"
#include "support/plugin_fixture.h"
#include "support/test_server.h"

namespace corvane_test {

// Generous time-outs: they bound a wait, they never measure speed.
constexpr double kWait = 10.0;

// The pilot typed into the connect window.
struct Pilot {
    std::string callsign = "ABC";
    std::string userId = "1234";
    std::string password = "secret";
    std::string firstName = "Ann";
    std::string lastName = "Lee";
    std::string homeBase = "EGLL";
};

class NetHost : public ::testing::Test {
  protected:
    // `servers`: the connect window's server list, first entry first.
    NetHost(std::vector<std::string> servers, Linking linking = Linking::Static);
    void SetUp() override;
    void TearDown() override;

    host::StandInHost& host() { return *host_; }
    // Runs one script command and fails the test when it is refused.
    void run(const std::string& command);
    // Opens the main window and closes the aircraft window it opens.
    void openMainWindow();
    // 'conn', then the connect window filled with `pilot` and the server
    // entry `server` chosen; Connect is not pressed.
    void openConnectWindow(const Pilot& pilot, int server = 0);
    // openConnectWindow, then Connect.
    void connect(const Pilot& pilot = Pilot(), int server = 0);
    // connect, and waits until `server` has the client and its "#AP".
    void logOn(TestServer& server, const Pilot& pilot = Pilot(), int serverIndex = 0);
    // Runs frames in real time until `server` receives a line that matches
    // (TestServer::waitForLine); the plug-in answers only in frames.
    bool awaitLine(TestServer& server, const std::string& regex, double seconds = kWait,
                   std::string* line = nullptr);
    // Runs frames until a console line matches (ECMAScript search).
    bool waitForConsole(const std::string& regex, double seconds = kWait);
    // Console lines printed so far, without the "console: " prefix.
    std::vector<std::string> consoleLines() const;
    // Output lines of the host that begin with `prefix` ("alert: ", "sound: ").
    std::vector<std::string> outputLines(const std::string& prefix) const;
    // Runs `count` frames of 1/30 s each, as fast as they go.
    void frames(int count);
    // Runs frames in real time for a while.
    void runFor(double seconds) { host_->runFor(seconds); }

    const std::string& serverAddress(int index = 0) const
    {
        return servers_.at(static_cast<std::size_t>(index));
    }
    std::string settingsText() const { return host_->settingsText(); }

    TempDir dir_;
    std::vector<std::string> servers_;
    Linking linking_;
    std::unique_ptr<host::StandInHost> host_;
};

} // namespace corvane_test
