/*
 * Brings the plug-in to an open main window or a finished logon.
 */
#include "support/net_fixture.h"

namespace corvane_test {

std::vector<std::string> NetHost::ownAddresses(int count)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i)
        addresses.push_back(OwnLoopbackAddress(i));
    return addresses;
}

void NetHost::openMainWindow()
{
    run("menu");
    if (host_->isWindowOpen('cvAC'))
        run("close cvAC");
}

void NetHost::logOn(TestServer& server, const Pilot& pilot, int serverIndex)
{
    connect(pilot, serverIndex);
    // A failed ASSERT_TRUE leaves only this function; the calling test goes on unless it checks
    // for failures.
    ASSERT_TRUE(server.waitForClient(kWait));
    ASSERT_TRUE(server.waitForLine("^#AP", kWait));
}

} // namespace corvane_test
