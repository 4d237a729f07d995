// The peer player list inside the real plug-in and stand-in host: members'
// aircraft, the clock alignment and the straight-line advance of their
// state, model changes, departures and the send rate.
#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>

#include "core/options.h"
#include "peer/peer_session.h"
#include "support/plugin_fixture.h"
#include "traffic/traffic_list.h"

namespace {

using corvane_test::StaticPluginHost;
using testing::Contains;

PeerStateRecord state(std::uint32_t tick, double lat, double lon, double alt)
{
    PeerStateRecord s;
    s.tick = tick;
    s.position = {lat, lon, alt};
    s.orientation = {0.1, 1.5, -0.2};
    return s;
}

class PlayerList : public StaticPluginHost {
  protected:
    void SetUp() override
    {
        // The session's sockets stay on this test's own address.
        setenv("CORVANE_PEER_ADDRESS", corvane_test::OwnLoopbackAddress().c_str(), 1);
        StaticPluginHost::SetUp();
        openMainWindow();
        ASSERT_NE(g_pDPPlayerList, nullptr);
    }
    CDPPlayerList& list() { return *g_pDPPlayerList; }

    int add(const std::string& name, const char* model = "B738.cvx", host::Position at = {1000, 2000, 3000})
    {
        auto record = std::make_unique<PeerPlayerRecord>();
        record->id = 77;
        record->name = std::u16string(name.begin(), name.end());
        std::strncpy(record->data.modelFile, model, sizeof record->data.modelFile - 1);
        record->data.position = at;
        return list().Add(std::move(record), "127.0.0.9:7464", false);
    }
    void deliver(int slot, const PeerStateRecord& s)
    {
        list().RecordState(slot, reinterpret_cast<const std::uint8_t*>(&s), sizeof s);
    }
    const host::HostObject* object(const std::string& name)
    {
        shown_ = host().hostObjects();
        for (const auto& o : shown_)
            if (o.name == name)
                return &o;
        return nullptr;
    }
    std::vector<host::HostObject> shown_;
};

TEST_F(PlayerList, NewMemberIsCreatedAtTheNextSendTickWithItsModel)
{
    const int slot = add("PEER1");
    ASSERT_EQ(slot, 0);
    EXPECT_TRUE(list().newPlayersPending);
    EXPECT_EQ(object("PEER1"), nullptr);
    list().CreateNewPlayerAircraft();
    EXPECT_FALSE(list().newPlayersPending);
    const host::HostObject* o = object("PEER1");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->modelFile, "cvdat\\B738.cvx");
    EXPECT_EQ(o->label, "PEER1 ~B738");
    EXPECT_DOUBLE_EQ(o->position.lat, 1000);
    EXPECT_THAT(consoleLines(), Contains("MESH : Pilot PEER1 joined the session"));
    EXPECT_EQ(trafficList().FindByCallsign("PEER1")->peerId, slot);
}

TEST_F(PlayerList, ModelNamesThatAreNotPlainNamesGetTheFallbackModel)
{
    const char* names[] = {"../../etc/passwd", "a/b.cvx", "C:\\x.cvx", ""};
    int n = 0;
    for (const char* model : names)
        add("BAD" + std::to_string(n++), model);
    // 24 bytes without a terminator.
    auto record = std::make_unique<PeerPlayerRecord>();
    record->name = u"LONG";
    std::memset(record->data.modelFile, 'A', sizeof record->data.modelFile);
    list().Add(std::move(record), "", false);
    list().CreateNewPlayerAircraft();
    for (const std::string name : {"BAD0", "BAD1", "BAD2", "BAD3", "LONG"}) {
        const host::HostObject* o = object(name);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(o->modelFile, "cvdat/_C172.cvx") << name;
        EXPECT_EQ(o->label, name);
    }
}

TEST_F(PlayerList, MemberWithTheCallsignOfAServerPilotTakesItsAircraftOver)
{
    auto server = std::make_unique<RemoteAircraft>();
    server->CreateReportedAircraft("SRV1", {10, 20, 30}, Attitude{});
    RemoteAircraft* listed = trafficList().AddOrMerge(std::move(server));
    ASSERT_NE(listed, nullptr);
    const int slot = add("SRV1");
    EXPECT_FALSE(list().newPlayersPending);
    EXPECT_EQ(listed->peerId, slot);
    EXPECT_EQ(trafficList().Count(), 1);
    // A server expiry pass leaves it: it belongs to the peer session now.
    for (int i = 0; i < 12; ++i)
        trafficList().ExpireSilentAircraft();
    EXPECT_EQ(trafficList().FindByCallsign("SRV1"), listed);
}

TEST_F(PlayerList, FirstMessageAppliedAsReceivedThenAdvancedAlongTheLastTwo)
{
    const int slot = add("PEER1");
    list().CreateNewPlayerAircraft();
    // Member clock 1000 at local 50000: offset 49000.
    deliver(slot, state(1000, 100, 200, 3000));
    list().DLLIdleWhatsNewAt(50000);
    EXPECT_DOUBLE_EQ(object("PEER1")->position.lat, 100);
    EXPECT_DOUBLE_EQ(object("PEER1")->orientation.y, 1.5);

    // 150 ms later on its clock, seen when its present is 1300: 300 ms
    // along the line from the previous position.
    deliver(slot, state(1150, 250, 350, 3150));
    list().DLLIdleWhatsNewAt(50300);
    const host::HostObject* o = object("PEER1");
    EXPECT_NEAR(o->position.lat, 400, 1e-9);
    EXPECT_NEAR(o->position.lon, 500, 1e-9);
    EXPECT_NEAR(o->position.alt, 3300, 1e-9);
}

TEST_F(PlayerList, MessagesWithTheSameOrAnOlderTickAreIgnored)
{
    const int slot = add("PEER1");
    list().CreateNewPlayerAircraft();
    deliver(slot, state(1000, 100, 200, 3000));
    list().DLLIdleWhatsNewAt(50000);
    for (std::uint32_t tick : {1000u, 999u, 1u}) {
        deliver(slot, state(tick, 900, 900, 900));
        list().DLLIdleWhatsNewAt(50100);
        EXPECT_DOUBLE_EQ(object("PEER1")->position.lat, 100) << tick;
    }
    // Too short or too long to be a state message.
    const std::uint8_t bytes[81] = {0xFF, 0xFF, 0xFF, 0x7F};
    list().RecordState(slot, bytes, 3);
    list().RecordState(slot, bytes, sizeof bytes);
    list().DLLIdleWhatsNewAt(50200);
    EXPECT_DOUBLE_EQ(object("PEER1")->position.lat, 100);
}

TEST_F(PlayerList, AnOlderMessageNeverReplacesANewerOneStillWaiting)
{
    const int slot = add("PEER1");
    list().CreateNewPlayerAircraft();
    deliver(slot, state(1000, 100, 200, 3000));
    list().DLLIdleWhatsNewAt(50000);
    // Two arrive before the next frame, the newer first.
    deliver(slot, state(1300, 400, 200, 3000));
    deliver(slot, state(1150, 900, 900, 900));
    list().DLLIdleWhatsNewAt(50300);
    EXPECT_NEAR(object("PEER1")->position.lat, 400, 1e-9);
}

TEST_F(PlayerList, AMemberWhoseTickCountWrapsKeepsMoving)
{
    const int slot = add("PEER1");
    list().CreateNewPlayerAircraft();
    // 100 ms before the member's 32-bit tick count wraps, then 50 ms after.
    const std::uint32_t before = 0xFFFFFFFFu - 99u;
    deliver(slot, state(before, 0, 0, 0));
    list().DLLIdleWhatsNewAt(50000);
    deliver(slot, state(before + 150u, 150, 0, 0));
    list().DLLIdleWhatsNewAt(50150);
    EXPECT_NEAR(object("PEER1")->position.lat, 150, 2.0);
    // Older than the last applied, across the wrap: ignored.
    deliver(slot, state(before + 10u, 900, 900, 900));
    list().DLLIdleWhatsNewAt(50200);
    EXPECT_NEAR(object("PEER1")->position.lat, 150, 2.0);
}

TEST_F(PlayerList, AMemberWhoseClockMatchesOursIsAdvancedToo)
{
    const int slot = add("PEER1");
    list().CreateNewPlayerAircraft();
    // The member's clock reads as ours: an offset of 0.
    const std::uint32_t now = PeerTickCount();
    deliver(slot, state(now, 0, 0, 0));
    list().DLLIdleWhatsNewAt(now);
    // 100 ms later on its clock, drawn 200 ms on: twice as far along.
    deliver(slot, state(now + 100, 100, 0, 0));
    list().DLLIdleWhatsNewAt(now + 200);
    EXPECT_NEAR(object("PEER1")->position.lat, 200, 2.0);
}

TEST_F(PlayerList, LagsBeyond1500MillisecondsAlignTheClockAgain)
{
    for (const int growth : {400, -400}) {
        const int slot = add("PEER" + std::to_string(growth));
        list().CreateNewPlayerAircraft();
        std::uint32_t tick = 1000, now = 50000;
        deliver(slot, state(tick, 0, 0, 0));
        list().DLLIdleWhatsNewAt(now);
        // Each message 100 ms after the last on the member's clock (1 unit
        // of latitude per ms); from the first on its delay is `growth`
        // longer, so each lag is `growth` and the fourth brings the sum
        // beyond 1500.
        for (int i = 1; i <= 4; ++i) {
            tick += 100;
            now += 100 + (i == 1 ? growth : 0);
            deliver(slot, state(tick, tick - 1000.0, 0, 0));
            list().DLLIdleWhatsNewAt(now);
            if (i == 3) { // drawn at the member's present by the old alignment
                EXPECT_NEAR(object("PEER" + std::to_string(growth))->position.lat, tick - 1000.0 + growth,
                            1e-9);
            }
        }
        // Aligned again at the fourth: the same delay now means no lag, and
        // the member is drawn where its message puts it.
        tick += 100;
        now += 100;
        deliver(slot, state(tick, tick - 1000.0, 0, 0));
        list().DLLIdleWhatsNewAt(now);
        EXPECT_NEAR(object("PEER" + std::to_string(growth))->position.lat, tick - 1000.0, 1e-9) << growth;
    }
}

TEST_F(PlayerList, ChangedInformationReplacesTheAircraftAtTheNewPosition)
{
    const int slot = add("PEER1", "B738.cvx");
    list().CreateNewPlayerAircraft();
    PeerPlayerData data;
    std::strcpy(data.modelFile, "A320.cvx");
    data.position = {5, 6, 7};
    list().RecordInfoChange(slot, data);
    list().DLLIdleWhatsNewAt(1);
    const host::HostObject* o = object("PEER1");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->modelFile, "cvdat\\A320.cvx");
    EXPECT_DOUBLE_EQ(o->position.alt, 7);
    EXPECT_EQ(host().hostObjects().size(), 1u);
    EXPECT_THAT(consoleLines(), Contains("MESH : Pilot PEER1 changed his aircraft"));
}

TEST_F(PlayerList, DestroyedMemberQuitsAtTheNextFrameWithItsAircraft)
{
    const int a = add("PEER1"), b = add("PEER2");
    list().CreateNewPlayerAircraft();
    list().MarkDestroyed(a);
    list().DLLIdleWhatsNewAt(1);
    EXPECT_EQ(object("PEER1"), nullptr);
    EXPECT_NE(object("PEER2"), nullptr);
    EXPECT_EQ(list().count(), 1);
    EXPECT_THAT(consoleLines(), Contains("MESH : Pilot PEER1 QUIT the session"));
    // Its slot is the next member's.
    EXPECT_EQ(add("PEER3"), a);
    list().RemoveAll();
    EXPECT_EQ(trafficList().Count(), 0);
    EXPECT_EQ(list().at(b), nullptr);
}

TEST_F(PlayerList, FiftySlotsThenRefused)
{
    for (int i = 0; i < kMaxPeerPlayers; ++i)
        ASSERT_EQ(add("P" + std::to_string(i)), i);
    EXPECT_EQ(add("ONEMORE"), -1);
    EXPECT_EQ(list().count(), kMaxPeerPlayers);
}

TEST_F(PlayerList, RateSetsTheSendIntervalAndTimeOut)
{
    const struct {
        int rate;
        float interval;
        std::uint32_t timeout;
    } cases[] = {{100, 0.1f, 60}, {10, 0.01f, 10}, {150, 0.15f, 90}, {5, 0.005f, 10}};
    ASSERT_NE(g_pDPlaySession, nullptr);
    EXPECT_FLOAT_EQ(idleTimers().peerSendInterval, 0.15f);
    run("choose cvMN P2Pm sHos");
    for (const auto& c : cases) {
        run("set-text cvPS prVa " + std::to_string(c.rate));
        run("event cvPS sFrq valu 0");
        EXPECT_FLOAT_EQ(idleTimers().peerSendInterval, c.interval) << c.rate;
        EXPECT_EQ(g_pDPlaySession->sendTimeout, c.timeout) << c.rate;
    }
}

} // namespace
