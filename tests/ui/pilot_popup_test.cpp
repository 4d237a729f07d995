// The main window's pilot popup while other pilots come and go.
#include <gtest/gtest.h>

#include <string>

#include "support/net_fixture.h"

namespace corvane_test {
namespace {

class PilotPopup : public NetHost {
  protected:
    PilotPopup() : NetHost(1) {}

    void report(TestServer& server, const std::string& callsign)
    {
        ASSERT_TRUE(server.sendLine("@N:" + callsign + ":1200:1:48.01000:2.01000:3000:120:1024:0"));
        ASSERT_TRUE(host().waitForOutput("^notice: Added: " + callsign, kWait));
    }
    std::string chosen()
    {
        const auto w = host().window('cvMN');
        const auto* popup = w ? w->find('spMg') : nullptr;
        if (!popup || popup->selectedItem < 0 || popup->selectedItem >= static_cast<int>(popup->items.size()))
            return "";
        return popup->items[static_cast<std::size_t>(popup->selectedItem)].text;
    }
};

TEST_F(PilotPopup, KeepsThePilotChosenWhenTheListIsRefilled)
{
    TestServer server(serverAddress(0));
    openMainWindow();
    run("set-position 48.0 2.0 3000");
    run("choose cvMN mp__ mp40");
    logOn(server);
    report(server, "BBB222");
    report(server, "CCC333");
    run("choose cvMN spMg 2");
    EXPECT_EQ(chosen(), "CCC333");
    // A new pilot refills the popup; the one chosen stays chosen.
    report(server, "AAA111");
    EXPECT_EQ(chosen(), "CCC333");
    // Sending the message sets it back to the first item, as before.
    run("enter cvMN text");
    EXPECT_EQ(chosen(), "------");
    report(server, "DDD444");
    EXPECT_EQ(chosen(), "------");
}

} // namespace
} // namespace corvane_test
