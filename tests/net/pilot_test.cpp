// A pilot's session from log-on to disconnect, with the built plug-in
// library loaded by the stand-in host as the simulator would load it.
#include <gtest/gtest.h>

#include <string>

#include "support/net_fixture.h"

namespace corvane_test {
namespace {

class PilotSession : public NetHost {
  protected:
    PilotSession() : NetHost(1, Linking::Dynamic) {}
};

TEST_F(PilotSession, LogsOnAnswersAPingAndDisconnects)
{
    TestServer server(serverAddress(0));
    run("menu");
    run("close cvAC");
    run("choose cvMN cnmn conn");
    run("close cvAC");
    run("set-text cvCN csgn ABC");
    run("set-text cvCN user 1234");
    run("set-text cvCN pwd_ pw");
    run("set-text cvCN fnam Ann");
    run("set-text cvCN lnam Lee");
    run("set-text cvCN base EGLL");
    run("choose cvCN ipMN 0");
    run("click cvCN okBn");
    std::string logon;
    ASSERT_TRUE(server.waitForLine("^#AP", kWait, &logon));
    EXPECT_EQ(logon, "#APABC:SERVER:1234:pw:1:9:3:Ann Lee EGLL");

    server.sendLine("$PIXYZ:ABC:12:30:00");
    EXPECT_TRUE(awaitLine(server, "^\\$POABC:XYZ:12:30:00$"));
    EXPECT_TRUE(waitForConsole("PONG Sent"));

    run("choose cvMN cnmn disc");
    EXPECT_TRUE(waitForConsole("Disconnected from standard network"));
    EXPECT_TRUE(server.waitForClientClosed(kWait));
}

} // namespace
} // namespace corvane_test
