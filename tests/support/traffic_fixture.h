// The plug-in in a stand-in host whose world the tests set, logged on to a
// test server that plays the network and the other pilots.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/plugin_fixture.h"
#include "support/test_server.h"

namespace corvane_test {

// Statically linked, with a connect window listing a test server on the
// test's own loopback address; the main window is open.
class TrafficHost : public PluginHost {
  protected:
    TrafficHost() : PluginHost(Linking::Static) {}
    void SetUp() override;
    void TearDown() override;

    // Logs on as `callsign` and waits for the "#AP" at the test server.
    void logOn(const std::string& callsign = "ABC123");
    // Ends the position countdown: the next frame reports; returns the "@"
    // line that reaches the server ("" when none came). The expiry passes
    // run with it.
    std::string nextReport();
    using PluginHost::awaitLine;
    // Runs frames of next to no simulated time until the server receives a
    // matching line.
    bool awaitLine(const std::string& regex, std::string* line = nullptr);
    // Hands a line to the plug-in as the server would and lets it handle it.
    void deliver(const std::string& line);
    // Runs frames for a while, so that what the server sent meanwhile has
    // been handled.
    void settle();
    std::vector<std::string> notices() const { return host_->notices(); }
    std::vector<host::HostObject> objects() const { return host_->hostObjects(); }

    std::string address_;
    std::unique_ptr<TestServer> server_;
};

} // namespace corvane_test
