// The host's view of the plug-in's link to its server (the `status` command
// and the browser view's header) and the pilot's transponder controls, with
// the real plug-in and real loopback connections.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/host_state.h"
#include "support/host_probe.h"
#include "support/net_fixture.h"

namespace corvane_test {
namespace {

// Three addresses of the test's own; server 0 is never listened on.
class ServerLinkStatus : public NetHost {
  protected:
    ServerLinkStatus() : NetHost(3) {}

    std::string status()
    {
        run("status");
        const auto lines = outputLines("status: ");
        return lines.size() >= 2 ? lines[lines.size() - 2] : "";
    }
    std::string transponderStatus()
    {
        run("status");
        const auto lines = outputLines("status: ");
        return lines.empty() ? "" : lines.back();
    }
};

TEST_F(ServerLinkStatus, FollowsConnectRefusalsLogOnDisconnectAndLoss)
{
    run("time 09:05:07");
    openMainWindow();
    EXPECT_EQ(status(), "not connected");

    // A Connect the plug-in refuses leaves the link as it was.
    openConnectWindow(Pilot{"NEWBIE"}, 1);
    run("click cvCN okBn");
    EXPECT_EQ(status(), "not connected");
    run("close cvCN");

    connect(Pilot{"ABC"}, 0);
    EXPECT_EQ(status(), "not connected, could not connect to " + serverAddress(0));

    TestServer server(serverAddress(1));
    logOn(server, Pilot{"ABC"}, 1);
    EXPECT_EQ(status(), "connected to " + serverAddress(1) + " as ABC since 09:05:07");
    EXPECT_EQ(host().serverLink().state, host::ServerLink::State::Connected);

    run("choose cvMN cnmn disc");
    EXPECT_EQ(status(), "not connected");

    TestServer second(serverAddress(2));
    logOn(second, Pilot{"XYZ"}, 2);
    EXPECT_EQ(status(), "connected to " + serverAddress(2) + " as XYZ since 09:05:07");
    second.closeClient();
    ASSERT_TRUE(waitForConsole("Connection to server lost$"));
    EXPECT_EQ(status(),
              "connection lost (" + serverAddress(2) + " as XYZ), the server closed the connection");

    run("choose cvMN cnmn exit");
    EXPECT_EQ(status(), "not connected");
}

TEST_F(ServerLinkStatus, TransponderControlsAndIdentReachThePluginAsTheHostsTransponder)
{
    TestServer server(serverAddress(1));
    openMainWindow();
    logOn(server, Pilot{"ABC"}, 1);
    EXPECT_EQ(transponderStatus(), "transponder 1200, off");

    host().setTransponderControls(6, 4721);
    EXPECT_EQ(transponderStatus(), "transponder 4721, altitude");
    // The next position report carries the code in mode C ('N').
    ASSERT_TRUE(awaitLine(server, "^@N:ABC:4721:", kWait));
    EXPECT_EQ(host().window('cvMN')->find('modT')->text, "Mode C");

    run("ident");
    EXPECT_EQ(transponderStatus(), "transponder 4721, altitude, ident");
    ASSERT_TRUE(awaitLine(server, "^@Y:ABC:4721:", kWait));
    // Standby keeps the code; the reply ends with the ident.
    host().setTransponderControls(1, 4721);
    ASSERT_TRUE(awaitLine(server, "^@S:ABC:4721:", kWait));
    host().frame(static_cast<float>(host::StandInHost::kIdentSeconds));
    EXPECT_EQ(transponderStatus(), "transponder 4721, standby");
}

// While the plug-in handles Connect (its log-on may take up to 3 s) the link
// is "connecting" to the server chosen, as the callsign typed; a Connect
// that ends without a word from the plug-in leaves the link as it was.
TEST(ServerLinkEvents, ConnectIsConnectingToTheChosenServerUntilThePluginSaysHowItWent)
{
    TempDir dir;
    std::ostringstream out;
    host::StandInHost h(optionsIn(dir, out));
    ASSERT_EQ(op<host::CreateWindowFn>(h, host::kCreateWindow)('cvCN', "cvConnect.win", 1), 1);
    h.setComponentText('cvCN', 'csgn', "ABC");
    std::string error;
    ASSERT_TRUE(h.execute("choose cvCN ipMN 2", error)) << error;
    host::StandInHost::Impl& d = h.impl();

    const host::ServerLink before = host::linkBeforeEvent(d, 'cvCN', 'okBn', 'actn');
    EXPECT_EQ(before.state, host::ServerLink::State::NotConnected);
    EXPECT_EQ(host::serverLinkText(h.serverLink()), "connecting to 127.0.0.3 as ABC");
    EXPECT_EQ(host::serverLinkStateName(h.serverLink().state), std::string("connecting"));
    host::linkAfterEvent(d, before, 'cvCN', 'okBn', 0);
    EXPECT_EQ(host::serverLinkText(h.serverLink()), "not connected");

    // Other events leave the link alone.
    host::linkAfterEvent(d, host::linkBeforeEvent(d, 'cvCN', 'user', 'actn'), 'cvCN', 'user', 0);
    EXPECT_EQ(host::serverLinkText(h.serverLink()), "not connected");
}

} // namespace
} // namespace corvane_test
