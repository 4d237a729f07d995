// Searching from the session window inside the real plug-in and stand-in
// host: the window's state changes under the peer lock, a search ends when
// a session is joined, and the list of found sessions has a bound.
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "peer/peer_session.h"
#include "platform/peer/wire_format.h"
#include "support/plugin_fixture.h"

namespace {

namespace pp = platform::peer;
using corvane_test::OwnLoopbackAddress;
using corvane_test::StaticPluginHost;
using Lock = std::lock_guard<std::recursive_mutex>;

bool waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 1500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// A host of many sessions on the host port of `ip`: it answers each query
// with the sessions it is told to.
class FakeHosts {
  public:
    explicit FakeHosts(const std::string& ip) : fd_(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(pp::kHostPort);
        inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval wait{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~FakeHosts() { close(fd_); }
    bool bound() const { return bound_; }

    // Waits for a query, then answers it for the sessions numbered `from`
    // to `to`.
    bool answer(int from, int to)
    {
        std::uint8_t bytes[2048];
        sockaddr_in querier{};
        socklen_t length = sizeof querier;
        const ssize_t n =
            recvfrom(fd_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&querier), &length);
        pp::wire::Datagram query;
        if (n <= 0 ||
            pp::wire::ParseDatagram(bytes, static_cast<std::size_t>(n), query) != pp::wire::Check::Accepted)
            return false;
        for (int i = from; i <= to; ++i) {
            pp::wire::Datagram d;
            d.kind = pp::wire::DatagramKind::EnumResponse;
            d.nonce = query.nonce;
            d.instance = pp::Guid{static_cast<std::uint32_t>(i + 1), 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
            d.maxPlayers = pp::kMaxPlayers;
            d.currentPlayers = 1;
            const std::string name = "S" + std::to_string(i);
            d.text.assign(name.begin(), name.end());
            const std::vector<std::uint8_t> out = pp::wire::EncodeDatagram(d);
            sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&querier), length);
        }
        return true;
    }

  private:
    int fd_;
    bool bound_ = false;
};

class PeerSearch : public StaticPluginHost {
  protected:
    void SetUp() override
    {
        setenv("CORVANE_PEER_ADDRESS", OwnLoopbackAddress().c_str(), 1);
        StaticPluginHost::SetUp();
        openMainWindow();
        ASSERT_NE(g_pDPlaySession, nullptr);
        run("choose cvMN P2Pm sHos");
    }
    CDPlaySession& session() { return *g_pDPlaySession; }
    std::size_t found()
    {
        Lock lock(peerLock());
        return FoundSessions != nullptr ? FoundSessions->sessions.size() : 0;
    }
    std::string status() { return host().window('cvPS')->find('stLb')->text; }
};

TEST_F(PeerSearch, StartingASearchWaitsForThePeerLock)
{
    run("set-text cvPS IpEd " + OwnLoopbackAddress(1));
    // The transport's side holds the lock for a while; the window's events
    // stay on the host's thread.
    std::promise<void> held;
    std::atomic<bool> released{false};
    std::thread holder([&] {
        Lock lock(peerLock());
        held.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
    });
    held.get_future().wait();
    run("click cvPS aSHo");
    EXPECT_TRUE(released) << "the search began while the peer lock was held";
    holder.join();
    EXPECT_EQ(status(), "* Looking for Distant Host *");
    EXPECT_TRUE(session().searching);
    run("click cvPS aSHo");
    EXPECT_FALSE(session().searching);
}

TEST_F(PeerSearch, JoiningEndsTheSearch)
{
    // A session hosted by a bare transport on another address.
    pp::Peer other(OwnLoopbackAddress(1));
    ASSERT_EQ(other.Initialize([](pp::MessageId, void*) { return pp::S_OK; }, 0), pp::S_OK);
    pp::PlayerInfo info;
    info.infoFlags = pp::DPNINFO_NAME;
    info.name = u"OTHER";
    ASSERT_EQ(other.SetPeerInfo(info, 0), pp::S_OK);
    pp::ApplicationDesc desc;
    desc.guidApplication = pp::kApplicationGuid;
    desc.flags = pp::kHostSessionFlags;
    desc.sessionName = u"OTHER_Fly!2";
    pp::Address device;
    device.SetSP(pp::CLSID_DP8SP_TCPIP);
    device.addDword(pp::DPNA_KEY_PORT, pp::kHostPort);
    ASSERT_EQ(other.Host(desc, device), pp::S_OK);

    run("set-text cvPS IpEd " + OwnLoopbackAddress(1));
    run("click cvPS aSHo");
    ASSERT_TRUE(waitUntil([this] { return found() == 1; })) << testing::PrintToString(consoleLines());
    run("select cvPS sLis 0");
    run("click cvPS cTSe");
    ASSERT_TRUE(waitUntil([this] {
        Lock lock(peerLock());
        return session().inSession.load();
    }));
    // The transport has no search left running: a new one is accepted.
    {
        Lock lock(peerLock());
        pp::Address local;
        local.SetSP(pp::CLSID_DP8SP_TCPIP);
        local.addDword(pp::DPNA_KEY_PORT, pp::kDevicePort);
        pp::ApplicationDesc query;
        query.guidApplication = pp::kApplicationGuid;
        pp::AsyncHandle handle = 0;
        EXPECT_EQ(
            session().transport()->EnumHosts(query, nullptr, local, nullptr, 0, 1, 0, 0, nullptr, &handle, 0),
            pp::DPNSUCCESS_PENDING);
    }
    // This member leaves first, so that the host's leaving reaches nobody.
    run("choose cvMN P2Pm lSes");
}

TEST_F(PeerSearch, AtMost64SessionsAreKeptTheLeastRecentlyAnsweringGivingWay)
{
    FakeHosts hosts(OwnLoopbackAddress(1));
    ASSERT_TRUE(hosts.bound());
    run("set-text cvPS IpEd " + OwnLoopbackAddress(1));
    run("click cvPS aSHo");
    ASSERT_TRUE(hosts.answer(0, 63));
    ASSERT_TRUE(waitUntil([this] { return found() == 64; }));
    // S0 answers again, then a 65th session appears: S1 gives way.
    ASSERT_TRUE(hosts.answer(0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(hosts.answer(64, 70));
    ASSERT_TRUE(waitUntil([this] {
        Lock lock(peerLock());
        return FoundSessions->sessions.back()->name == u"S70";
    }));
    EXPECT_EQ(found(), 64u);
    Lock lock(peerLock());
    const std::vector<std::string> rows = host().listColumn0('cvPS', 'sLis');
    EXPECT_EQ(rows.size(), 64u);
    EXPECT_THAT(rows, testing::Contains("S0"));
    for (const char* gone : {"S1", "S2", "S7"})
        EXPECT_THAT(rows, testing::Not(testing::Contains(gone))) << gone;
    EXPECT_THAT(rows, testing::Contains("S8"));
    EXPECT_EQ(rows.back(), "S70");
}

} // namespace
