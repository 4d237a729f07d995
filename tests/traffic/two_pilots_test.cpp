// Two corvane-host programs logged on to one relaying server see each
// other, with the models they announced, and lose each other when one
// leaves; on a server written independently of this project they keep the
// default model and lose each other at once.
#include <gmock/gmock.h>

#include "support/host_program.h"
#include "support/independent_server.h"
#include "support/plugin_fixture.h"
#include "support/relay_server.h"
#include "support/traffic_fixture.h"

namespace {

using corvane_test::HostProgram;
using corvane_test::ServerStyle;
using corvane_test::TempDir;

// Simulated seconds per real second in both programs: the 5 s reports and
// the 45 s expiry pass faster, the same in simulated time.
constexpr const char* kTimeScale = "3";

constexpr const char* kRefusedLine =
    "This server does not pass on aircraft model requests: other pilots keep the default model";

// A with a Boeing 737-800 and B with an Airbus A320 near by, on a relaying
// server of the given style.
struct TwoPrograms {
    explicit TwoPrograms(ServerStyle style)
        : address(corvane_test::OwnLoopbackAddress()), data(corvane_test::MakeDataFolder(dir, {address})),
          server(address, style), a(dir, "a", data, {"--time-scale", kTimeScale}),
          b(dir, "b", data, {"--time-scale", kTimeScale})
    {
        a.send("set-position 48.0 2.0 3000");
        b.send("set-position 48.05 2.05 3500");
    }
    // A logs on as ABC123, then B as XYZ789.
    void logOn()
    {
        const int b738 = corvane_test::ModelTableRow("Boeing 737-800"),
                  a320 = corvane_test::ModelTableRow("Airbus A320");
        ASSERT_GE(b738, 0);
        ASSERT_GE(a320, 0);
        a.logOn("ABC123", b738);
        b.logOn("XYZ789", a320);
        // The two log-ons, in either order.
        for (int logOns = 0; logOns < 2; ++logOns)
            ASSERT_TRUE(server.waitForLine("^(ABC123|XYZ789)> #AP", corvane_test::kWait));
    }

    TempDir dir;
    std::string address;
    std::string data;
    corvane_test::RelayServer server;
    HostProgram a, b;
};

TEST(TwoPilots, SeeEachOtherWithTheirModelsAndLoseEachOtherWhenOneLeaves)
{
    TwoPrograms p(ServerStyle::Project);
    p.b.send("set-heading 270");
    p.b.send("set-speed 140");
    ASSERT_NO_FATAL_FAILURE(p.logOn());

    EXPECT_TRUE(p.server.waitForLine("^XYZ789> @[SNY]?:XYZ789:", corvane_test::kWait));
    EXPECT_TRUE(p.a.await("^object: name=XYZ789 label=\"XYZ789 - A320\" model=cvdat.A320.cvx lat=48\\.0",
                          corvane_test::kWait, "objects"));
    EXPECT_TRUE(p.b.await("^object: name=ABC123 label=\"ABC123 - B738\" model=cvdat.B738.cvx lat=48\\.0",
                          corvane_test::kWait, "objects"));

    p.b.send("choose cvMN cnmn disc");
    EXPECT_TRUE(p.a.await("^console: Removing acft: XYZ789 \\(not responding\\)", 45.0 / 3 + 10));
}

TEST(TwoPilots, OnAnIndependentServerKeepTheDefaultModelSayItOnceAndLoseEachOtherAtOnce)
{
    TwoPrograms p(ServerStyle::Independent);
    ASSERT_NO_FATAL_FAILURE(p.logOn());

    EXPECT_TRUE(p.a.await("^object: name=XYZ789 label=\"XYZ789\" model=cvdat.C172.cvx", corvane_test::kWait,
                          "objects"));
    EXPECT_TRUE(p.b.await("^object: name=ABC123 label=\"ABC123\" model=cvdat.C172.cvx", corvane_test::kWait,
                          "objects"));
    EXPECT_TRUE(p.a.await(std::string("^console: ") + kRefusedLine, corvane_test::kWait));
    EXPECT_TRUE(p.b.await(std::string("^console: ") + kRefusedLine, corvane_test::kWait));

    p.b.send("choose cvMN cnmn disc");
    // Well before the silence time-out of 40 to 45 simulated seconds.
    EXPECT_TRUE(p.a.await("^console: Removing acft: XYZ789 \\(left the network\\)", 5.0));
    EXPECT_EQ(p.a.count("^console: Removing acft: XYZ789"), 1);
    for (HostProgram* program : {&p.a, &p.b}) {
        EXPECT_EQ(program->count(std::string("^console: ") + kRefusedLine), 1);
        EXPECT_EQ(program->count("^console: [@#$]"), 0) << "an echo of a packet";
        EXPECT_EQ(program->count("^console: \\[PRIVATE <SERVER>\\] $"), 0);
        EXPECT_EQ(program->count("^console: \\[PRIVATE <SERVER>\\] Welcome to the test network"), 1);
    }
}

} // namespace
