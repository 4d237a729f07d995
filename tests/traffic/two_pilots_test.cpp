// Two corvane-host programs logged on to one relaying server see each
// other, with the models they announced, and lose each other when one
// leaves.
#include <gmock/gmock.h>

#include "support/host_program.h"
#include "support/plugin_fixture.h"
#include "support/relay_server.h"
#include "support/traffic_fixture.h"

namespace {

using corvane_test::HostProgram;
using corvane_test::TempDir;

// Simulated seconds per real second in both programs: the 5 s reports and
// the 45 s expiry pass faster, the same in simulated time.
constexpr const char* kTimeScale = "3";

TEST(TwoPilots, SeeEachOtherWithTheirModelsAndLoseEachOtherWhenOneLeaves)
{
    TempDir dir;
    const std::string address = corvane_test::OwnLoopbackAddress();
    const std::string data = corvane_test::MakeDataFolder(dir, {address});
    corvane_test::RelayServer server(address);
    HostProgram a(dir, "a", data, {"--time-scale", kTimeScale}),
        b(dir, "b", data, {"--time-scale", kTimeScale});
    const int b738 = corvane_test::ModelTableRow("Boeing 737-800"),
              a320 = corvane_test::ModelTableRow("Airbus A320");
    ASSERT_GE(b738, 0);
    ASSERT_GE(a320, 0);
    a.send("set-position 48.0 2.0 3000");
    b.send("set-position 48.05 2.05 3500");
    b.send("set-heading 270");
    b.send("set-speed 140");
    a.logOn("ABC123", b738);
    b.logOn("XYZ789", a320);
    ASSERT_TRUE(server.waitForLine("^ABC123> #AP", corvane_test::kWait));

    EXPECT_TRUE(server.waitForLine("^XYZ789> @[SNY]?:XYZ789:", corvane_test::kWait));
    EXPECT_TRUE(a.await("^object: name=XYZ789 label=\"XYZ789 - A320\" model=cvdat.A320.cvx lat=48\\.0",
                        corvane_test::kWait, "objects"));
    EXPECT_TRUE(b.await("^object: name=ABC123 label=\"ABC123 - B738\" model=cvdat.B738.cvx lat=48\\.0",
                        corvane_test::kWait, "objects"));

    b.send("choose cvMN cnmn disc");
    EXPECT_TRUE(a.await("^console: Removing acft: XYZ789 \\(not responding\\)", 45.0 / 3 + 10));
}

} // namespace
