// A flood of controllers: 20000 stations announced in a burst, the ATC
// window open. The window is rebuilt once a frame at most, not once a "%".
#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "atc/atc_list.h"
#include "support/flood.h"
#include "support/traffic_fixture.h"

namespace {

using corvane_test::TrafficHost;

class ControllerFlood : public TrafficHost {
  protected:
    void SetUp() override
    {
        TrafficHost::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(logOn("ABC123"));
    }
};

TEST_F(ControllerFlood, TheAtcWindowIsRefilledOnceAFrameAtMost)
{
    run("choose cvMN atc_ atcd");
    ASSERT_TRUE(host().isWindowOpen('cvTC'));
    constexpr long kControllers = 20000;
    const auto position = [](long n) {
        char line[64];
        std::snprintf(line, sizeof line, "%%C%05ld_CTR:%05ld:x:1:1", n, 18000 + n % 10000);
        return std::string(line);
    };
    long frameCount = 0, mostInAFrame = 0;
    corvane_test::ListClearCounter refills('cvTC', 'atcL');
    const auto frame = [&] {
        const long before = refills.count();
        frames(1);
        mostInAFrame = std::max(mostInAFrame, refills.count() - before);
        ++frameCount;
    };
    ASSERT_TRUE(corvane_test::FeedLines(*server_, kControllers, position, frame));
    EXPECT_EQ(mostInAFrame, 1);
    EXPECT_LE(refills.count(), frameCount);
    EXPECT_EQ(atcList().count(), AtcList::kSlotCount);
    // The window shows the list as it stands.
    EXPECT_EQ(host().listColumn0('cvTC', 'atcL').size(), static_cast<std::size_t>(AtcList::kSlotCount));

    // Repeated positions of listed stations change nothing: no refill.
    const long settled = refills.count();
    for (long n = 0; n < 5; ++n)
        deliver(position(n));
    EXPECT_EQ(refills.count(), settled);
}

} // namespace
