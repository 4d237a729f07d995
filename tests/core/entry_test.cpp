// The plug-in's entry points and its idle loop, through the stand-in host.
#include <cstring>
#include <memory>
#include <thread>

#include "app/idle.h"
#include "core/globals.h"
#include "core/options.h"
#include "peer/peer_session.h"
#include "support/plugin_fixture.h"
#include "ui/main_window.h"

namespace {

using corvane_test::Linking;
using corvane_test::OwnLoopbackAddress;
using corvane_test::PluginHost;
using corvane_test::StaticPluginHost;
using corvane_test::TestServer;

using Entry = PluginHost;

TEST_F(Entry, FillsTheInformationAndCallbackRecords)
{
    const host::PluginInfo& info = host().pluginInfo();
    EXPECT_STREQ(info.name, "Corvane v3.2 + MESH");
    EXPECT_STREQ(info.none, "none");
    EXPECT_STREQ(info.versionDate, "3.24 November 2005");
    EXPECT_EQ(info.magic, 321);
    EXPECT_LT(std::strlen(info.author), 128u);

    const host::PluginCallbacks& callbacks = host().callbacks();
    for (int slot = 0; slot < host::kCallbackSlotCount; ++slot) {
        const bool expected = slot == 0 || slot == 1 || slot == 6 || slot == 17 || slot == 46 || slot == 51;
        EXPECT_EQ(callbacks.slot[slot] != nullptr, expected) << "slot " << slot;
    }
}

TEST_F(Entry, RegistersItsMenuItem)
{
    const auto& items = host().menuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].second, "Plugins");
    EXPECT_EQ(items[1].first, "MBar/plug/cvMN");
    EXPECT_EQ(items[1].second, "Corvane");
}

TEST_F(Entry, MenuItemOpensTheMainWindowAndAsksForAnAircraft)
{
    openMainWindow();
    EXPECT_TRUE(host().isWindowOpen('cvMN'));
    EXPECT_TRUE(host().isWindowOpen('cvAC'));
    const auto rows = console();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "Please choose your aircraft now");
    const auto notices = host().notices();
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.back().find("Creating Corvane Window..."), std::string::npos);

    // Chosen again, the open window is raised, not created again.
    openMainWindow();
    EXPECT_EQ(host().window('cvMN')->raiseCount, 1);
    EXPECT_EQ(console().size(), 2u);
}

TEST_F(Entry, OnlyKey68WithModifiers3OpensTheMainWindow)
{
    const struct {
        int key, modifiers;
    } ignored[] = {{68, 0}, {68, 1}, {68, 2}, {68, 4}, {67, 3}, {69, 3}};
    for (const auto& k : ignored) {
        host().pressKey(k.key, k.modifiers);
        EXPECT_FALSE(host().isWindowOpen('cvMN')) << k.key << " " << k.modifiers;
    }
    host().pressKey(68, 3);
    EXPECT_TRUE(host().isWindowOpen('cvMN'));
}

TEST_F(Entry, EventsOfAnotherPluginAreIgnoredButTheMenuItemIsNot)
{
    const int stranger = host().pluginId() + 1;
    host().sendEventAs(stranger, 'MBar', 'plug', 'slct', 'cvMN');
    ASSERT_TRUE(host().isWindowOpen('cvMN'));

    host().sendEventAs(stranger, 'cvMN', 'hlmn', 'slct', 'abut');
    EXPECT_FALSE(host().isWindowOpen('cvPC'));
    host().sendEvent('cvMN', 'hlmn', 'slct', 'abut');
    EXPECT_TRUE(host().isWindowOpen('cvPC'));

    // Routed by window: the about box closes on 'actn' from any component and
    // ignores everything else.
    host().sendEvent('cvPC', 'sPic', 'clik', 0);
    EXPECT_TRUE(host().isWindowOpen('cvPC'));
    host().sendEvent('cvPC', 'okBn', 'actn', 0);
    EXPECT_FALSE(host().isWindowOpen('cvPC'));
    // A window tag the plug-in does not own changes nothing.
    EXPECT_EQ(host().sendEvent('xxxx', 'hlmn', 'slct', 'abut'), 0);
    EXPECT_FALSE(host().isWindowOpen('cvPC'));
}

using IdleLoop = StaticPluginHost;

TEST_F(IdleLoop, DoesNothingWhileTheMainWindowIsClosed)
{
    const float weather = idleTimers().weather;
    host().frame(100.0f);
    EXPECT_EQ(idleTimers().weather, weather);

    openMainWindow();
    EXPECT_EQ(idleTimers().weather, kFirstWeatherDelay);
    host().frame(1.0f);
    EXPECT_EQ(idleTimers().weather, kFirstWeatherDelay - 1.0f);

    // The close box stops the loop again; the countdown stands still.
    run("close cvMN");
    host().frame(1.0f);
    EXPECT_EQ(idleTimers().weather, kFirstWeatherDelay - 1.0f);
}

TEST_F(IdleLoop, WeatherCountdownStandsStillWhileAutomaticWeatherIsOff)
{
    openMainWindow();
    host().frame(2.0f);
    run("check cvMN idnt 0");
    host().frame(3.0f);
    EXPECT_EQ(idleTimers().weather, kFirstWeatherDelay - 2.0f);
    run("check cvMN idnt 1");
    host().frame(3.0f);
    EXPECT_EQ(idleTimers().weather, kFirstWeatherDelay - 5.0f);
}

TEST_F(IdleLoop, WeatherCountdownResetsWithoutCatchUpWhenOffline)
{
    openMainWindow();
    host().frame(12.0f);
    EXPECT_EQ(idleTimers().weather, kWeatherPeriod);
}

TEST_F(IdleLoop, PeerExchangeFiresWhenItsCountdownReachesExactlyZero)
{
    // Opening the main window starts the peer session objects, with their
    // sockets on the test's own address.
    setenv("CORVANE_PEER_ADDRESS", OwnLoopbackAddress().c_str(), 1);
    openMainWindow();
    ASSERT_NE(g_pDPlaySession, nullptr);
    ASSERT_NE(g_pDPPlayerList, nullptr);
    g_pDPlaySession->inSession = true;
    g_pDPPlayerList->newPlayersPending = true;

    // 0.1 - 0.1 is exactly 0: the exchange fires and the countdown starts
    // again from the send interval.
    host().frame(0.1f);
    EXPECT_EQ(idleTimers().peerSend, idleTimers().peerSendInterval);
    host().frame(0.1f);
    EXPECT_EQ(idleTimers().peerSend, idleTimers().peerSendInterval - 0.1f);
    host().frame(0.1f);
    EXPECT_EQ(idleTimers().peerSend, idleTimers().peerSendInterval);

    // The peer lock is free again for the transport's threads.
    bool locked = false;
    std::thread([&locked] {
        locked = peerLock().try_lock();
        if (locked)
            peerLock().unlock();
    }).join();
    EXPECT_TRUE(locked);

    // Outside a session the block does not run.
    g_pDPlaySession->inSession = false;
    host().frame(0.1f);
    EXPECT_EQ(idleTimers().peerSend, idleTimers().peerSendInterval);
}

// A pilot logged on to a test server of the test's own.
class ConnectedIdleLoop : public PluginHost {
  protected:
    ConnectedIdleLoop() : PluginHost(Linking::Static, {OwnLoopbackAddress()}) {}
    void SetUp() override
    {
        PluginHost::SetUp();
        if (IsSkipped())
            return;
        server_ = std::make_unique<TestServer>(servers_[0]);
        connect();
        ASSERT_TRUE(server_->waitForClient(corvane_test::kWait));
        ASSERT_TRUE(awaitLine(*server_, "^#AP"));
        // Logging on took frames of its own; count from a full period.
        idleTimers().position = kPositionPeriod;
    }
    // True when an "@" report reaches the server soon; the sender writes
    // without further frames.
    bool reportArrives(double seconds) { return server_->waitForLine("^@", seconds); }

    std::unique_ptr<TestServer> server_;
};

TEST_F(ConnectedIdleLoop, PositionReportGoesInTheSixthOneSecondFrameThenEverySixth)
{
    for (int round = 0; round < 2; ++round) {
        // 5 - 5 = 0 is not below zero: five frames send nothing.
        for (int frame = 1; frame <= 5; ++frame)
            host().frame(1.0f);
        EXPECT_EQ(idleTimers().position, 0.0f) << "round " << round;
        EXPECT_FALSE(reportArrives(0.3)) << "round " << round;
        host().frame(1.0f);
        EXPECT_EQ(idleTimers().position, kPositionPeriod) << "round " << round;
        EXPECT_TRUE(reportArrives(corvane_test::kWait)) << "round " << round;
    }
}

TEST_F(ConnectedIdleLoop, LongFrameSendsOneReportWithoutCatchUp)
{
    host().frame(12.0f);
    EXPECT_EQ(idleTimers().position, kPositionPeriod);
    EXPECT_TRUE(reportArrives(corvane_test::kWait));
    EXPECT_FALSE(reportArrives(0.3));
    for (int frame = 1; frame <= 5; ++frame)
        host().frame(1.0f);
    EXPECT_FALSE(reportArrives(0.3));
}

TEST_F(ConnectedIdleLoop, ClosedMainWindowHoldsTheReportsBack)
{
    run("close cvMN");
    host().frame(12.0f);
    EXPECT_EQ(idleTimers().position, kPositionPeriod);
    EXPECT_FALSE(reportArrives(0.3));
}

} // namespace
