// Hostile traffic towards a running session: stray datagrams on the device
// port and a stranger speaking ENet to a member. Each is dropped and counted;
// the session goes on.

#include "peer_member.h"

#include "platform/peer/nat_resolver.h"
#include "platform/peer/wire_format.h"

#include <arpa/inet.h>
#include <atomic>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace peer_test;

namespace {

// A well-formed datagram for the malformed cases to start from: each copy has one thing changed,
// so a drop can be put down to that change alone.
std::vector<std::uint8_t> query()
{
    wire::Datagram d;
    d.kind = wire::DatagramKind::EnumQuery;
    d.nonce = 42;
    return wire::EncodeDatagram(d);
}

// Sends one datagram from the test's address 5, which neither member of a Session uses. The source
// port stays zero, so the system picks a free one.
void sendRaw(const std::string& to, std::uint16_t port, const std::vector<std::uint8_t>& bytes)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{}, a{};
    from.sin_family = a.sin_family = AF_INET;
    inet_pton(AF_INET, ownAddress(5).c_str(), &from.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    inet_pton(AF_INET, to.c_str(), &a.sin_addr);
    a.sin_port = htons(port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(fd);
}

// Polls for up to 1500 × 10 ms, about 15 s, and returns as soon as the condition holds.
bool waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 1500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more, so that a condition met during the last sleep still counts.
    return done();
}

// Two joined members, ALPHA hosting and BRAVO joined to it. Both methods use ASSERT macros, which
// only leave the method itself, so callers wrap them in ASSERT_NO_FATAL_FAILURE to stop the test
// as well.
struct Session {
    Member a{ownAddress(0), "ALPHA"}, b{ownAddress(1), "BRAVO"};
    void form()
    {
        ASSERT_EQ(a.host(), S_OK);
        ASSERT_EQ(b.join(ownAddress(0)), DPNSUCCESS_PENDING);
        // The join is only pending when it returns. Waiting until each side lists the other keeps
        // a test from starting on a half-formed session.
        ASSERT_TRUE(b.waitFor([](const Events& e) { return e.players.size() == 1; }));
        ASSERT_TRUE(a.waitFor([](const Events& e) { return e.players.size() == 1; }));
    }
    // Proves the session survived: a state sent by b still reaches a under b's own id, and a still
    // counts exactly one other player.
    void stillWorks()
    {
        ASSERT_EQ(b.sendState(std::vector<std::uint8_t>(80, 5)), DPNSUCCESS_PENDING);
        const PlayerId from = b.events().self;
        EXPECT_TRUE(a.waitFor([from](const Events& e) { return e.received.count(from); }));
        EXPECT_EQ(a.events().players.size(), 1u);
    }
};

} // namespace

TEST(PeerHostile, MalformedDatagramsAreDroppedAndCounted)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.form());
    const std::vector<std::uint8_t> good = query();
    std::vector<std::uint8_t> tooLong = good, foreign = good, otherVersion = good, badKind = good;
    tooLong.push_back(0);
    // Flipping every bit of the byte ensures that it differs from the real one, whatever its
    // value. This and the two edits below rely on fixed offsets in the encoded datagram: 4 for the
    // version, 5 for the kind, 8 within the application's identifier. A change of the wire layout
    // must be followed here.
    foreign[8] ^= 0xFF;
    otherVersion[4] = 2;
    badKind[5] = 99;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } marked[] = {
        {"too short", std::vector<std::uint8_t>(good.begin(), good.begin() + 10)},
        {"too long", tooLong},
        {"foreign application", foreign},
        {"other version", otherVersion},
        {"unknown kind", badKind},
        {"garbage after the mark", {'C', 'V', 'M', 'D', 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : marked) {
        // Read afresh before each send, and one datagram is sent at a time, so a rise of one
        // belongs to the case named in the failure message.
        const std::uint64_t before = s.a.peer.statistics().droppedDatagrams;
        sendRaw(ownAddress(0), kHostPort, c.bytes);
        EXPECT_TRUE(waitUntil([&] { return s.a.peer.statistics().droppedDatagrams == before + 1; }))
            << c.what;
    }
    // Bytes without the mark are ENet's to judge, and it discards them.
    sendRaw(ownAddress(0), kHostPort, {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8});
    // A single byte is shorter than the four-byte mark, so the receiver has to cope with a
    // datagram too short to compare.
    sendRaw(ownAddress(0), kHostPort, {0});
    ASSERT_NO_FATAL_FAILURE(s.stillWorks());
}

TEST(PeerHostile, StrangerSpeakingEnetToAMemberIsRefused)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.form());
    // The host's real id, which the false hello below claims as its own.
    const PlayerId host = s.a.events().self;
    enet_initialize();
    ENetAddress local{};
    enet_address_set_host_ip(&local, ownAddress(5).c_str());
    ENetHost* stranger = enet_host_create(&local, 1, 3, 0, 0);
    ASSERT_NE(stranger, nullptr);
    ENetAddress member{};
    enet_address_set_host_ip(&member, ownAddress(1).c_str());
    // The target is b, the member that joined, not the host.
    member.port = kDevicePort;
    ENetPeer* peer = enet_host_connect(stranger, &member, 3, 0);
    ENetEvent ev;
    bool connected = false;
    // The service call is tested first because ev is filled only when it returns more than zero.
    // At most 100 × 50 ms, 5 s in all.
    for (int i = 0; i < 100 && !connected; ++i)
        connected = enet_host_service(stranger, &ev, 50) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT;
    // ENet itself accepts the stranger; the refusal under test comes later, at the session's own
    // messages.
    ASSERT_TRUE(connected);

    wire::Message state;
    state.type = wire::MessageType::Data;
    state.data.assign(80, 0x66); // a state message, as if it came from the host
    wire::Message hello;
    hello.type = wire::MessageType::Hello;
    hello.application = kApplicationGuid;
    hello.id = host; // claiming to be the host
    // The false hello comes last: it ends the stranger's connection.
    const std::vector<std::vector<std::uint8_t>> attempts = {
        {1, 16, 0},       // too short
        {9, 16, 0, 0, 1}, // another version
        wire::EncodeMessage(state),
        wire::EncodeMessage(hello),
    };
    const std::uint64_t before = s.b.peer.statistics().droppedMessages;
    for (const auto& bytes : attempts) {
        // ENet delivers reliable packets on one channel in order, which keeps the false hello
        // last. The packet holds its own copy of the bytes.
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(peer, 0, packet);
    }
    // Sending only queues the packets; servicing the host is what transmits them and handles
    // acknowledgements. Without events this runs for about a second.
    for (int i = 0; i < 40; ++i)
        enet_host_service(stranger, &ev, 25);
    // One drop for each of the four attempts. Waiting for them first means the checks below look
    // at b after it has judged every message.
    EXPECT_TRUE(waitUntil([&] { return s.b.peer.statistics().droppedMessages >= before + 4; }));
    enet_host_destroy(stranger);

    const Events e = s.b.events();
    EXPECT_TRUE(e.received.empty()) << "the stranger's state was taken as the host's";
    EXPECT_EQ(e.players.size(), 1u);
    EXPECT_EQ(e.destroyed.size(), 0u);
    ASSERT_NO_FATAL_FAILURE(s.stillWorks());
}

// Strangers that open connections to the host port and never join: some
// stop after ENet's first message, some complete ENet's handshake and then
// say nothing. Each `renew` one more of each comes.
class Flood {
  public:
    // Makes two ENet hosts on addresses 5 and 6. Creation can fail, and an ASSERT cannot be used
    // in a constructor, so tests check ready() before opening anything.
    explicit Flood(const std::string& target)
    {
        enet_initialize();
        for (int i = 0; i < 2; ++i) {
            ENetAddress local{};
            enet_address_set_host_ip(&local, ownAddress(5 + i).c_str());
            // Room for 4000 connections each: the silent host is never serviced and so never frees
            // one. At one more per 50 ms or so, that lasts for over three minutes.
            strangers_[i] = enet_host_create(&local, 4000, 3, 0, 0);
        }
        enet_address_set_host_ip(&target_, target.c_str());
        target_.port = kHostPort;
    }
    ~Flood()
    {
        for (ENetHost* h : strangers_)
            if (h)
                enet_host_destroy(h);
    }
    bool ready() const { return strangers_[0] && strangers_[1]; }
    // Opens count connections from each of the two hosts, so open(10) makes 20.
    void open(int count)
    {
        for (int i = 0; i < count; ++i)
            for (ENetHost* h : strangers_)
                enet_host_connect(h, &target_, 3, 0);
        enet_host_flush(strangers_[0]); // the silent ones: never serviced again
        pump();
    }
    // The handshaking strangers answer; what they receive is thrown away.
    void pump()
    {
        ENetEvent ev;
        // A zero timeout never blocks; the loop runs until no event is left. A received packet
        // belongs to the caller and must be destroyed here.
        while (enet_host_service(strangers_[1], &ev, 0) > 0)
            if (ev.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(ev.packet);
    }

  private:
    // The order matters: the first is only flushed and stays silent, the second is pumped and
    // completes its handshakes.
    ENetHost* strangers_[2] = {nullptr, nullptr};
    ENetAddress target_{};
};

TEST(PeerHostile, ConnectionsThatNeverJoinGiveTheirSlotBackWithinFiveSeconds)
{
    Member a{ownAddress(0), "ALPHA"};
    ASSERT_EQ(a.host(), S_OK);
    Flood flood(ownAddress(0));
    ASSERT_TRUE(flood.ready());
    flood.open(10);
    // Three seconds more than the five in the test's name. Pumping meanwhile lets the second
    // host's ten connections get through their handshakes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < until && a.peer.statistics().abandonedConnections < 20) {
        flood.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ten silent and ten handshaken connections, each given up exactly once.
    EXPECT_EQ(a.peer.statistics().abandonedConnections, 20u);
    EXPECT_TRUE(a.events().players.empty());
}

TEST(PeerHostile, JoinersGetInWhileStrangersKeepEveryConnectionSlotBusy)
{
    Member a{ownAddress(0), "ALPHA"}, b{ownAddress(1), "BRAVO"}, c{ownAddress(2), "CHARLIE"};
    ASSERT_EQ(a.host(), S_OK);
    Flood flood(ownAddress(0));
    ASSERT_TRUE(flood.ready());
    flood.open(40); // 80 connections for 64 slots
    std::atomic<bool> stop{false};
    // ENet hosts are not thread-safe, so from here until the join only this thread touches flood.
    // Each round adds two connections and takes at least 50 ms.
    std::thread renewing([&] {
        while (!stop) {
            flood.open(1);
            for (int i = 0; i < 5; ++i) {
                flood.pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    });
    // Gives the strangers time to take the slots before anyone tries to join.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (Member* joiner : {&b, &c}) {
        ASSERT_EQ(joiner->join(ownAddress(0)), DPNSUCCESS_PENDING) << joiner->callsign;
        EXPECT_TRUE(joiner->waitFor([](const Events& e) { return !e.connects.empty(); })) << joiner->callsign;
        const Events e = joiner->events();
        // Exactly one connect result, and a success: a failed attempt before it would show up here
        // too.
        EXPECT_EQ(e.connects, std::vector<HRESULT>{S_OK}) << joiner->callsign;
    }
    stop = true;
    // The thread must end before flood, which it uses by reference, is destroyed.
    renewing.join();
    EXPECT_TRUE(a.waitFor([](const Events& e) { return e.players.size() == 2; }));
    EXPECT_TRUE(b.waitFor([](const Events& e) { return e.players.size() == 2; }));
}

TEST(PeerNatResolver, ServesOnlyCopiesWithTheSharedUserString)
{
    NatResolver resolver(ownAddress(3));
    ASSERT_EQ(resolver.Initialize(
                  [](MessageId id, void* message) {
                      // Other messages are accepted untouched; the cast below is valid only for a
                      // query.
                      if (id != DPN_MSGID_NAT_RESOLVER_QUERY)
                          return S_OK;
                      const std::u16string asked = static_cast<MsgNatResolverQuery*>(message)->userString;
                      // The failure returned here reaches the asker as DPNERR_NOTALLOWED, as the
                      // second query below shows.
                      return asked == kNatResolverUserString ? S_OK : E_FAIL;
                  },
                  DPNINITIALIZE_DISABLEPARAMVAL),
              S_OK);
    ASSERT_EQ(resolver.Start(nullptr, 0, 0), S_OK);
    std::uint32_t count = 0;
    // Asking with no buffer yields the needed count, which the second call passes back as the
    // buffer's size.
    ASSERT_EQ(resolver.GetAddresses(nullptr, &count, 0), DPNERR_BUFFERTOOSMALL);
    ASSERT_EQ(count, 1u);
    Address where;
    ASSERT_EQ(resolver.GetAddresses(&where, &count, 0), S_OK);
    EXPECT_EQ(Narrow(*where.string(DPNA_KEY_HOSTNAME)), ownAddress(3));
    EXPECT_EQ(*where.dword(DPNA_KEY_PORT), kNatResolverPort);

    Address seen;
    ASSERT_EQ(QueryNatResolver(ownAddress(4), where, kNatResolverUserString, 5000, &seen), S_OK);
    // The resolver reports the address it saw the query come from, here the asker's address 4.
    EXPECT_EQ(Narrow(*seen.string(DPNA_KEY_HOSTNAME)), ownAddress(4));
    EXPECT_EQ(QueryNatResolver(ownAddress(4), where, u"SomeOtherProgram!", 5000, &seen), DPNERR_NOTALLOWED);
    EXPECT_EQ(resolver.refusedQueries(), 1u);

    // Cut off after the mark and one more byte, so it counts as dropped, not as a refused query.
    // The last query shows that the resolver still answers afterwards.
    sendRaw(ownAddress(3), kNatResolverPort, {'C', 'V', 'M', 'D', 1});
    EXPECT_TRUE(waitUntil([&] { return resolver.droppedDatagrams() == 1; }));
    EXPECT_EQ(QueryNatResolver(ownAddress(4), where, kNatResolverUserString, 5000, &seen), S_OK);
}
