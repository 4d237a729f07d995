// The plug-in in a stand-in host, with a connect window whose server list
// names loopback addresses of the test's own, and test servers on them.
#pragma once

#include <string>
#include <vector>

#include "support/plugin_fixture.h"
#include "support/test_server.h"

namespace corvane_test {

class NetHost : public PluginHost {
  protected:
    // `servers`: the connect window's server list, first entry first.
    explicit NetHost(std::vector<std::string> servers, Linking linking = Linking::Static)
        : PluginHost(linking, std::move(servers))
    {
    }
    // A server list of `count` loopback addresses of the test's own
    // (OwnLoopbackAddress), so that no other test, nor another build's run
    // of the same test, listens on them.
    explicit NetHost(int count, Linking linking = Linking::Static) : NetHost(ownAddresses(count), linking) {}

    // Opens the main window and closes the aircraft window it opens.
    void openMainWindow();
    // connect, and waits until `server` has the client and its "#AP".
    void logOn(TestServer& server, const Pilot& pilot = Pilot(), int serverIndex = 0);

    const std::string& serverAddress(int index = 0) const
    {
        return servers_.at(static_cast<std::size_t>(index));
    }

  private:
    static std::vector<std::string> ownAddresses(int count);
};

} // namespace corvane_test
