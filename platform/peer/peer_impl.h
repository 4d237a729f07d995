// Internals of the peer object, shared by the files that implement it:
// peer.cpp (the callers' side), peer_links.cpp (ENet connections and their
// slots), peer_members.cpp (members and the handler's messages about them),
// peer_datagrams.cpp (searches), peer_messages.cpp (session messages) and
// peer_loop.cpp (the worker's loop).
//
// State. What Impl lists as shared is guarded by mutex and reached from
// every thread; what it lists as the worker's own is touched only on the
// worker thread, which calls the message handler with no lock held.
#pragma once

#include "platform/peer/peer.h"
#include "platform/peer/socket_address.h"
#include "platform/peer/wire_format.h"
#include "platform/peer/worker.h"

#include <chrono>
#include <deque>
#include <enet/enet.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::peer {

using Clock = std::chrono::steady_clock;
using wire::Message;
using wire::MessageType;

// ENet channels: control and guaranteed data in order; state messages
// unsequenced; other logical channels unreliable but in order.
constexpr std::size_t kEnetChannels = 3;
constexpr enet_uint8 kReliableChannel = 0;
constexpr enet_uint8 kStateChannel = 1;
constexpr enet_uint8 kStreamChannel = 2;
constexpr std::size_t kEnetPeers = 64; // 50 players and a few connections still being admitted
constexpr PlayerId kFirstPlayerId = 1;
// A member that vanishes is dropped after 2 to 4 s without acknowledgement
// (ENet pings every 0.5 s), well within 5 s.
constexpr enet_uint32 kTimeoutLimit = 32;
constexpr enet_uint32 kTimeoutMinimumMs = 2000;
constexpr enet_uint32 kTimeoutMaximumMs = 4000;
constexpr enet_uint32 kGoodbye = 1; // disconnect data of a member leaving on purpose
constexpr auto kHandshakeTime = std::chrono::seconds(5);
constexpr auto kAnnouncementLife = std::chrono::seconds(10);
constexpr auto kCloseGrace = std::chrono::milliseconds(300);
constexpr int kServiceIntervalMs = 10;
constexpr std::size_t kMaxQueuedSends = 4096;
constexpr std::uint32_t kDefaultEnumCount = 5;
constexpr std::uint32_t kDefaultRetryMs = 1000;
constexpr std::uint32_t kDefaultEnumTimeoutMs = 1500;

struct HostDeleter {
    void operator()(ENetHost* h) const { enet_host_destroy(h); }
};
using HostPtr = std::unique_ptr<ENetHost, HostDeleter>;

// A host socket on ip:port, its datagrams looked at first by the worker.
HRESULT bindHost(std::uint32_t ip, std::uint16_t port, HostPtr& out);
// Hands the datagrams of a host the worker is servicing to its onDatagram.
int ENET_CALLBACK interceptDatagram(ENetHost* host, ENetEvent* event);

inline Endpoint endpointOf(const ENetAddress& a)
{
    return {a.host, a.port};
}

inline ENetAddress enetAddress(const Endpoint& e)
{
    ENetAddress a;
    a.host = e.ipv4;
    a.port = e.port;
    return a;
}

struct Member {
    PlayerInfo info;
    Endpoint address;
    void* context = nullptr;
    ENetPeer* link = nullptr; // none for this computer
    std::uint32_t queued = 0;
};

struct Send {
    PlayerId to;
    std::vector<std::uint8_t> bytes; // an encoded message
    enet_uint8 channel;
    bool expires;
    Clock::time_point deadline;
};

enum class LinkRole {
    Inbound, // someone connected to us: a joiner (host) or a member's mesh link
    Joining, // our connection to the host we join
    Mesh,    // our connection to a member the host told us of
};

struct Link {
    LinkRole role = LinkRole::Inbound;
    PlayerId member = 0;   // once admitted
    PlayerId expected = 0; // Mesh: the member we connected to
    Clock::time_point deadline;
    std::optional<Message> heldHello; // a hello that came before the host's announcement
    enet_uint32 connectID = 0;        // tells a reused slot from the connection we know
};

struct EnumSearch {
    AsyncHandle handle = 0;
    void* userContext = nullptr;
    std::uint32_t nonce = 0;
    std::vector<Endpoint> targets;
    std::uint32_t remaining = 0; // queries still to send; 0xFFFFFFFF: until cancelled
    std::chrono::milliseconds retry{}, timeout{};
    Clock::time_point nextSend, lastSend, end;
};

struct PendingConnect {
    AsyncHandle handle = 0;
    void* asyncContext = nullptr;
    void* playerContext = nullptr;
    Endpoint host;
    Guid instance = kNullGuid;
    ENetPeer* peer = nullptr;
    Clock::time_point deadline;
};

struct Peer::Impl {
    explicit Impl(std::string local) : localAddress(std::move(local)) {}

    const std::string localAddress;

    // Shared between callers and the worker, under mutex.
    mutable std::mutex mutex;
    MessageHandler handler; // fixed while the worker runs
    bool initialized = false;
    std::uint32_t bindIp = 0;
    std::deque<Send> sends;
    std::map<PlayerId, Member> players; // this computer included
    PlayerId localId = 0, hostId = 0;
    bool inSession = false, hosting = false;
    ApplicationDesc session;
    PlayerInfo localInfo;
    std::map<std::uint8_t, ChannelEvents> channels;
    PeerStatistics stats;
    AsyncHandle nextHandle = 1, activeEnum = 0, activeConnect = 0;
    bool bound = false;
    std::uint16_t boundPort = 0;

    // The worker's own.
    HostPtr device, listen;
    std::map<ENetPeer*, Link> links;
    std::optional<EnumSearch> search;
    std::optional<PendingConnect> connect;
    std::map<PlayerId, std::pair<Endpoint, Clock::time_point>> announced;
    PlayerId nextId = kFirstPlayerId;
    bool closing = false;

    // Last, so that it stops before the rest goes.
    Worker worker;

    // fn(member) with mutex held; DPNERR_INVALIDPLAYER for no such player.
    template <typename Fn> HRESULT withPlayer(PlayerId id, Fn fn) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = players.find(id);
        return it == players.end() ? DPNERR_INVALIDPLAYER : fn(it->second);
    }

    // The callers' side (peer.cpp).
    HRESULT checkSessionStart(const ApplicationDesc& desc, std::uint32_t flags) const;
    void post(std::function<void()> command);
    HRESULT ensureDevice(const Address& device, std::uint32_t defaultPort, std::uint16_t* chosen = nullptr);
    void forgetAll();
    void queueSend(PlayerId to, const Message& m, enet_uint8 channel, std::uint32_t timeoutMs);
    void resetSession();

    // Members (peer_members.cpp).
    HRESULT deliver(MessageId id, void* message);
    std::vector<ChannelEvents> allChannels();
    void dropMessage();
    void createPlayer(PlayerId id, void* context);
    void removeMember(PlayerId id, std::uint32_t reason);
    void migrate();
    void terminate(HRESULT result);
    void finishConnect(HRESULT result);
    Member remoteMember(const Message& m, ENetPeer* peer) const;
    Member localMember(const Endpoint& address, void* context) const;
    template <typename Event, typename... Args> void announceToChannels(Event event, Args... args)
    {
        for (const ChannelEvents& c : allChannels()) {
            if (c.*event) {
                try {
                    (c.*event)(args...);
                } catch (...) {
                }
            }
        }
    }

    // Connections (peer_links.cpp).
    static bool pendingInbound(const Link& link) { return link.role == LinkRole::Inbound && !link.member; }
    void install(HostPtr h);
    void sendMessage(ENetPeer* peer, const Message& m);
    void drop(ENetPeer* peer);
    void giveBack(std::map<ENetPeer*, Link>::iterator it);
    void trackArrivals(ENetHost* host);
    void keepSlotFree(ENetHost* host);
    ENetPeer* dial(const Endpoint& to, Link link);
    void expireLinks(Clock::time_point now);

    // Searches (peer_datagrams.cpp).
    int onDatagram(ENetHost* host);
    void answerSearch(ENetHost* host, const Endpoint& from, std::uint32_t nonce);
    static void sendDatagram(ENetHost* host, const Endpoint& to, const wire::Datagram& d);
    void onSearchAnswer(const Endpoint& from, const wire::Datagram& d);
    void searchTimer(Clock::time_point now);
    void endSearch(HRESULT result);

    // Session messages (peer_messages.cpp).
    void onEvent(const ENetEvent& ev);
    void onConnected(ENetPeer* peer);
    void onDisconnected(ENetPeer* peer, enet_uint32 data);
    void onPacket(ENetPeer* peer, const std::uint8_t* data, std::size_t size);
    void onMemberMessage(PlayerId from, const Message& m);
    void receiveOnChannel(PlayerId from, const Message& m);
    void refuseJoin(ENetPeer* peer, HRESULT result);
    void onJoinRequest(ENetPeer* peer, Link& link, const Message& m);
    void onJoinAccept(ENetPeer* peer, Link& link, const Message& m);
    void onHello(ENetPeer* peer, Link& link, const Message& m);
    void admitHeldHellos(PlayerId id);
    void onHelloAck(ENetPeer* peer, Link& link, const Message& m);

    // The loop (peer_loop.cpp).
    void flushSends();
    void service(ENetHost* host);
    void timers();
    void publishQueues();
    void waitForWork();
    void run();
    void shutdown();
};

} // namespace platform::peer
