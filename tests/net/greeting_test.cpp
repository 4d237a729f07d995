// The greeting of a server written independently of this project: several
// private messages from "SERVER" at log-on, one of them empty.
#include <gmock/gmock.h>

#include <algorithm>

#include "core/console.h"
#include "support/net_fixture.h"

namespace corvane_test {
namespace {

class Greeting : public NetHost {
  protected:
    Greeting() : NetHost(1) {}

    long personalAlerts() const
    {
        const auto sounds = host_->soundsPlayed();
        return std::count(sounds.begin(), sounds.end(), "MYATTN.WAV");
    }
};

TEST_F(Greeting, ABurstFromTheServerDrawsOneAlertAndShowsNoEmptyMessage)
{
    TestServer server(serverAddress());
    server.setStyle(ServerStyle::Independent);
    openMainWindow();
    // The first personal alert loads its sound; the host plays later ones.
    PlayMyAttention();
    const long before = personalAlerts();
    Pilot pilot;
    pilot.callsign = "ABC123";
    logOn(server, pilot);
    ASSERT_TRUE(waitForConsole("\\[PRIVATE <SERVER>\\] Have a good flight$"));
    runFor(0.3);

    std::vector<std::string> greeting;
    for (const std::string& line : consoleLines())
        if (line.rfind("[PRIVATE <SERVER>]", 0) == 0)
            greeting.push_back(line);
    EXPECT_THAT(greeting, testing::ElementsAre("[PRIVATE <SERVER>] Welcome to the test network, ABC123",
                                               "[PRIVATE <SERVER>] Rules: be kind to each other: no nonsense "
                                               "on frequency",
                                               "[PRIVATE <SERVER>] Have a good flight"));
    EXPECT_EQ(personalAlerts(), before + 1);

    // Others' private messages still draw theirs, and so does the server's
    // next message once the burst is over.
    server.sendLine("#TMDEF:ABC123:hello");
    ASSERT_TRUE(waitForConsole("\\[PRIVATE <DEF>\\] hello$"));
    EXPECT_EQ(personalAlerts(), before + 2);
    runFor(2.1);
    server.sendLine("#TMSERVER:ABC123:Server restart in 10 minutes");
    ASSERT_TRUE(waitForConsole("\\[PRIVATE <SERVER>\\] Server restart in 10 minutes$"));
    EXPECT_EQ(personalAlerts(), before + 3);
}

} // namespace
} // namespace corvane_test
