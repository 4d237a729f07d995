// The plug-in in a stand-in host whose world the tests set, logged on to a
// test server that plays the network and the other pilots.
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
constexpr double kTrafficWait = 10.0;

// A loopback address of the running test's own, from its name.
std::string OwnLoopbackAddress();

// A data folder of the project's files in `dir`, with a connect window
// listing `server` and, when `models` is given, a cvdat folder holding only
// those model files.
std::string MakeDataFolder(const TempDir& dir, const std::string& server,
                           const std::vector<std::string>* models = nullptr);

class TrafficHost : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The model files the data folder offers; null: all of the project's.
    virtual const std::vector<std::string>* models() const { return nullptr; }

    host::StandInHost& host() { return *host_; }
    void run(const std::string& command);
    // Logs on as `callsign` and waits for the "#AP" at the test server.
    void logOn(const std::string& callsign = "ABC123");
    // Ends the position countdown: the next frame reports; returns the "@"
    // line that reaches the server ("" when none came). The expiry passes
    // run with it.
    std::string nextReport();
    // Runs frames until the server receives a matching line.
    bool awaitLine(const std::string& regex, std::string* line = nullptr);
    // Hands a line to the plug-in as the server would and lets it handle it.
    void deliver(const std::string& line);
    std::vector<std::string> consoleLines() const;
    std::vector<std::string> notices() const { return host_->notices(); }
    std::vector<host::HostObject> objects() const { return host_->hostObjects(); }

    TempDir dir_;
    std::string address_;
    std::string data_;
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<host::StandInHost> host_;
};

} // namespace corvane_test
