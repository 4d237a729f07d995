// Sessions between real peer objects, each on a loopback address of the
// test's own with the fixed ports: hosting, searching, joining, state, leaving and migration.

#include "peer_member.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace peer_test;

namespace {

const char kChildVariable[] = "CORVANE_PEER_TEST_MEMBER";

// A member in a process of its own, to be killed without a goodbye: the test
// program started again with the variable set to "ADDRESS HOST" binds
// ADDRESS, joins the session at HOST and waits. Its addresses are its
// parent's, since its own process id names others.
const bool g_childRan = [] {
    const char* value = std::getenv(kChildVariable);
    if (!value)
        return false;
    {
        const std::string addresses = value;
        const std::size_t blank = addresses.find(' ');
        Member child(addresses.substr(0, blank), "KILLED");
        child.join(addresses.substr(blank + 1));
        child.waitFor([](const Events& e) { return !e.connects.empty(); });
        for (;;)
            pause();
    }
}();

std::vector<std::uint8_t> stateFrom(std::uint8_t who, std::uint8_t tick)
{
    std::vector<std::uint8_t> state(80, who);
    state[0] = tick;
    return state;
}

bool sees(const Events& e, std::size_t others)
{
    return e.self != 0 && e.players.size() == others;
}

struct Trio {
    Member a{ownAddress(0), "ALPHA"}, b{ownAddress(1), "BRAVO"}, c{ownAddress(2), "CHARLIE"};
    void form()
    {
        ASSERT_EQ(a.host(), S_OK);
        ASSERT_EQ(b.join(ownAddress(0)), DPNSUCCESS_PENDING);
        ASSERT_TRUE(b.waitFor([](const Events& e) { return sees(e, 1); }));
        ASSERT_EQ(c.join(ownAddress(0)), DPNSUCCESS_PENDING);
        for (Member* m : {&a, &b, &c})
            ASSERT_TRUE(m->waitFor([](const Events& e) { return sees(e, 2); })) << m->callsign;
    }
};

} // namespace

TEST(PeerSession, SearchByAddressListsTheSessionOnceThenJoins)
{
    Member a(ownAddress(0), "NEWBIE"), b(ownAddress(1), "BRAVO");
    ASSERT_EQ(a.host(), S_OK);
    AsyncHandle search = 0;
    ASSERT_EQ(b.search(ownAddress(0), &search), DPNSUCCESS_PENDING);
    ASSERT_NE(search, 0u);
    ASSERT_TRUE(b.waitFor([](const Events& e) { return e.found.size() >= 3; }));
    EXPECT_EQ(b.peer.CancelAsyncOperation(search, 0), S_OK);
    ASSERT_TRUE(b.waitFor([](const Events& e) { return !e.searchEnds.empty(); }));
    EXPECT_EQ(b.events().searchEnds.front(), DPNERR_USERCANCEL);

    // Every answer names the same session: listed by instance, it is one row.
    const Events found = b.events();
    std::set<std::string> instances;
    for (const FoundHost& f : found.found) {
        instances.insert(std::string(reinterpret_cast<const char*>(&f.instance), sizeof f.instance));
        EXPECT_EQ(f.name, "NEWBIE_Fly!2");
        EXPECT_EQ(f.address, ownAddress(0) + ":7463");
    }
    EXPECT_EQ(instances.size(), 1u);

    ApplicationDesc desc = searchDesc();
    desc.guidInstance = found.found.front().instance;
    AsyncHandle join = 0;
    ASSERT_EQ(b.peer.Connect(desc, hostAddress(ownAddress(0)), deviceAddress(kDevicePort), nullptr, 0,
                             nullptr, nullptr, &join, 0),
              DPNSUCCESS_PENDING);
    ASSERT_TRUE(b.waitFor([](const Events& e) { return !e.connects.empty() && sees(e, 1); }));
    EXPECT_EQ(b.events().connects.front(), S_OK);
    ASSERT_TRUE(a.waitFor([](const Events& e) { return sees(e, 1); }));
    EXPECT_EQ(a.events().players.begin()->second, "BRAVO");
    EXPECT_EQ(b.events().players.begin()->second, "NEWBIE");
    EXPECT_EQ(b.peer.hostPlayer(), a.events().self);

    Address where;
    ASSERT_EQ(a.peer.GetPeerAddress(b.events().self, &where, 0), S_OK);
    EXPECT_EQ(Narrow(*where.string(DPNA_KEY_HOSTNAME)), ownAddress(1));
    EXPECT_EQ(*where.dword(DPNA_KEY_PORT), kDevicePort);
}

TEST(PeerSession, ThreeMembersSeeEachOtherAndEachOthersState)
{
    Trio t;
    ASSERT_NO_FATAL_FAILURE(t.form());
    Member* all[] = {&t.a, &t.b, &t.c};
    for (std::uint8_t tick = 1; tick <= 3; ++tick)
        for (std::uint8_t i = 0; i < 3; ++i)
            EXPECT_EQ(all[i]->sendState(stateFrom(i + 1, tick)), DPNSUCCESS_PENDING);
    for (std::uint8_t i = 0; i < 3; ++i) {
        Member& me = *all[i];
        ASSERT_TRUE(me.waitFor([&](const Events& e) {
            std::size_t from = 0;
            for (const auto& [id, messages] : e.received)
                from += !messages.empty();
            return from == 2;
        })) << me.callsign;
        const Events e = me.events();
        EXPECT_EQ(e.contextMismatches, 0) << me.callsign;
        for (std::uint8_t j = 0; j < 3; ++j) {
            const PlayerId sender = all[j]->events().self;
            if (j == i) {
                EXPECT_EQ(e.received.count(sender), 0u) << "no loopback for " << me.callsign;
                continue;
            }
            ASSERT_TRUE(e.received.count(sender)) << me.callsign << " from " << all[j]->callsign;
            for (const auto& message : e.received.at(sender))
                EXPECT_EQ(message[1], j + 1)
                    << me.callsign << " got another member's state as " << all[j]->callsign << "'s";
        }
    }
}

TEST(PeerSession, PublishedInformationReachesEveryMember)
{
    Trio t;
    ASSERT_NO_FATAL_FAILURE(t.form());
    PlayerInfo info;
    info.infoFlags = DPNINFO_DATA;
    info.data.assign(48, 7);
    ASSERT_EQ(t.c.peer.SetPeerInfo(info, DPNSETPEERINFO_SYNC), S_OK);
    const PlayerId c = t.c.events().self;
    for (Member* m : {&t.a, &t.b}) {
        ASSERT_TRUE(m->waitFor([c](const Events& e) { return e.infoChanges.count(c); })) << m->callsign;
        std::uint32_t size = 200;
        PlayerInfo seen;
        ASSERT_EQ(m->peer.GetPeerInfo(c, &seen, &size, 0), S_OK);
        EXPECT_EQ(seen.data, info.data);
        EXPECT_EQ(Narrow(seen.name), "CHARLIE");
    }
}

TEST(PeerSession, MemberThatClosesIsReportedDestroyedEverywhere)
{
    Trio t;
    ASSERT_NO_FATAL_FAILURE(t.form());
    const PlayerId c = t.c.events().self;
    ASSERT_EQ(t.c.peer.Close(), S_OK);
    for (Member* m : {&t.a, &t.b}) {
        ASSERT_TRUE(m->waitFor([c](const Events& e) { return e.destroyReasons.count(c); })) << m->callsign;
        const Events e = m->events();
        EXPECT_EQ(e.destroyReasons.at(c), DPNDESTROYPLAYERREASON_NORMAL);
        EXPECT_EQ(e.contextMismatches, 0);
        EXPECT_TRUE(e.migrations.empty());
    }
}

TEST(PeerSession, KilledMemberIsReportedDestroyed)
{
    Member a(ownAddress(0), "ALPHA"), b(ownAddress(1), "BRAVO");
    ASSERT_EQ(a.host(), S_OK);
    ASSERT_EQ(b.join(ownAddress(0)), DPNSUCCESS_PENDING);
    ASSERT_TRUE(b.waitFor([](const Events& e) { return sees(e, 1); }));

    // Made before the fork: the child of a threaded program must not allocate.
    const std::string addresses = ownAddress(2) + " " + ownAddress(0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv(kChildVariable, addresses.c_str(), 1);
        execl("/proc/self/exe", "/proc/self/exe", static_cast<char*>(nullptr));
        _exit(127);
    }
    const bool joined = a.waitFor([](const Events& e) { return sees(e, 2); }) &&
                        b.waitFor([](const Events& e) { return sees(e, 2); });
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(joined) << "the child member never joined";

    for (Member* m : {&a, &b}) {
        ASSERT_TRUE(m->waitFor([](const Events& e) { return e.destroyed.size() == 1; })) << m->callsign;
        const Events e = m->events();
        EXPECT_EQ(e.destroyReasons.at(e.destroyed.front()), DPNDESTROYPLAYERREASON_CONNECTIONLOST);
        EXPECT_EQ(e.players.size(), 1u);
    }
}

TEST(PeerSession, WhenTheHostLeavesEveryoneNamesTheSameNewHostWhichAnswersSearches)
{
    Trio t;
    ASSERT_NO_FATAL_FAILURE(t.form());
    const PlayerId b = t.b.events().self;
    ASSERT_EQ(t.a.peer.Close(), S_OK);
    for (Member* m : {&t.b, &t.c}) {
        ASSERT_TRUE(m->waitFor([](const Events& e) { return !e.migrations.empty(); })) << m->callsign;
        EXPECT_EQ(m->events().migrations, std::vector<PlayerId>{b}) << m->callsign;
        EXPECT_EQ(m->peer.hostPlayer(), b);
    }

    // A later pilot finds the session at the new host's address and joins it.
    Member d(ownAddress(3), "DELTA");
    AsyncHandle search = 0;
    ASSERT_EQ(d.search(ownAddress(1), &search), DPNSUCCESS_PENDING);
    ASSERT_TRUE(d.waitFor([](const Events& e) { return !e.found.empty(); }));
    EXPECT_EQ(d.events().found.front().name, "ALPHA_Fly!2");
    ASSERT_EQ(d.peer.CancelAsyncOperation(0, DPNCANCEL_ALL_OPERATIONS), S_OK);
    ASSERT_EQ(d.join(ownAddress(1)), DPNSUCCESS_PENDING);
    ASSERT_TRUE(d.waitFor([](const Events& e) { return sees(e, 2); }));
    ASSERT_TRUE(t.c.waitFor([](const Events& e) { return e.players.size() == 2; }));
    EXPECT_EQ(d.events().connects, std::vector<HRESULT>{S_OK});
}

TEST(PeerSession, SecondHostOnTheSamePortIsRefusedAsInUse)
{
    Member a(ownAddress(0), "ALPHA"), x(ownAddress(0), "XRAY");
    ASSERT_EQ(a.host(), S_OK);
    EXPECT_EQ(x.host(), DPNERR_PORTINUSE);
    EXPECT_EQ(x.peer.localPlayer(), 0u);
}

TEST(PeerSession, JoiningNobodyCompletesWithAFailure)
{
    Member b(ownAddress(1), "BRAVO");
    ASSERT_EQ(b.join(ownAddress(0)), DPNSUCCESS_PENDING);
    ASSERT_TRUE(b.waitFor([](const Events& e) { return !e.connects.empty(); }));
    EXPECT_TRUE(Failed(b.events().connects.front()));
    EXPECT_EQ(b.peer.SendTo(0, "x", 1, 0, nullptr, nullptr, 0), DPNERR_NOCONNECTION);
}

TEST(PeerChannels, VoiceChannelCarriesPayloadsBesideTheSession)
{
    Trio t;
    ASSERT_NO_FATAL_FAILURE(t.form());
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<PlayerId, std::size_t>> got;
    ChannelEvents events;
    events.received = [&](PlayerId from, const std::uint8_t*, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        got.emplace_back(from, size);
        arrived.notify_all();
    };
    t.b.peer.setChannelEvents(1, events);
    const std::vector<std::uint8_t> frame(kMaxChannelPayload, 9);
    EXPECT_FALSE(t.a.peer.sendOnChannel(0, 0, frame.data(), frame.size(), true))
        << "channel 0 is the session";
    EXPECT_FALSE(t.a.peer.sendOnChannel(1, 0, frame.data(), frame.size() + 1, true));
    EXPECT_TRUE(t.a.peer.sendOnChannel(1, 0, frame.data(), frame.size(), true));
    EXPECT_TRUE(t.c.peer.sendOnChannel(1, t.b.events().self, frame.data(), 10, false));
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(15), [&] { return got.size() >= 2; }));
    EXPECT_EQ(got.size(), 2u);
    for (const auto& [from, size] : got)
        EXPECT_EQ(size, from == t.a.events().self ? kMaxChannelPayload : 10u);
    EXPECT_TRUE(t.b.events().received.empty()) << "channel data never reaches the session handler";
    const std::vector<PlayerId> others = t.b.peer.members();
    EXPECT_EQ(others.size(), 2u);
}
