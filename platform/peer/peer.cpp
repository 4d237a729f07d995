#include "platform/peer/peer.h"

#include "platform/peer/socket_address.h"
#include "platform/peer/wakeup.h"
#include "platform/peer/wire_format.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <deque>
#include <enet/enet.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <thread>

namespace platform::peer {
namespace {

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

void initialiseEnet()
{
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

struct HostDeleter {
    void operator()(ENetHost* h) const { enet_host_destroy(h); }
};
using HostPtr = std::unique_ptr<ENetHost, HostDeleter>;

int ENET_CALLBACK interceptDatagram(ENetHost* host, ENetEvent* event);

HRESULT bindHost(std::uint32_t ip, std::uint16_t port, HostPtr& out)
{
    initialiseEnet();
    ENetAddress a;
    a.host = ip;
    a.port = port;
    errno = 0;
    ENetHost* h = enet_host_create(&a, kEnetPeers, kEnetChannels, 0, 0);
    if (!h)
        return errno == EADDRINUSE      ? DPNERR_PORTINUSE
               : errno == EADDRNOTAVAIL ? DPNERR_INVALIDDEVICEADDRESS
                                        : E_FAIL;
    h->maximumPacketSize = wire::kMaxMessageSize;
    h->intercept = interceptDatagram;
    enet_socket_set_option(h->socket, ENET_SOCKOPT_BROADCAST, 1);
    out.reset(h);
    return S_OK;
}

Endpoint endpointOf(const ENetAddress& a)
{
    return {a.host, a.port};
}

ENetAddress enetAddress(const Endpoint& e)
{
    ENetAddress a;
    a.host = e.ipv4;
    a.port = e.port;
    return a;
}

Guid randomGuid()
{
    std::random_device random;
    std::uint32_t words[4] = {random(), random(), random(), random()};
    Guid g;
    std::memcpy(&g, words, sizeof g);
    return g;
}

HRESULT checkDesc(const ApplicationDesc& desc)
{
    if (desc.size != kApplicationDescSize)
        return DPNERR_INVALIDPARAM;
    return desc.guidApplication == kApplicationGuid ? S_OK : DPNERR_INVALIDAPPLICATION;
}

// The device's port, or nothing for a device of another provider.
std::optional<std::uint16_t> devicePort(const Address& device, std::uint32_t defaultPort)
{
    Guid sp;
    if (Failed(device.GetSP(&sp)))
        return std::nullopt;
    const std::uint32_t port = device.dword(DPNA_KEY_PORT).value_or(defaultPort);
    if (port == 0 || port > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::uint32_t infoSize(const PlayerInfo& info)
{
    return static_cast<std::uint32_t>(kPlayerInfoSize + (info.name.size() + 1) * 2 + info.data.size());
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

// An incoming connection still in ENet's own handshake.
bool arriving(const ENetPeer& peer)
{
    return peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
           peer.state == ENET_PEER_STATE_CONNECTION_PENDING;
}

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

} // namespace

struct Peer::Impl {
    // What hosting and joining both ask first (mutex held): ready, in no
    // session, no flags, our application.
    HRESULT checkSessionStart(const ApplicationDesc& desc, std::uint32_t flags) const
    {
        if (!initialized)
            return DPNERR_UNINITIALIZED;
        if (inSession || activeConnect)
            return DPNERR_ALREADYCONNECTED;
        if (flags)
            return DPNERR_INVALIDFLAGS;
        return checkDesc(desc);
    }

    explicit Impl(std::string local) : localAddress(std::move(local)) {}

    const std::string localAddress;

    // Shared between callers and the worker, under mutex.
    mutable std::mutex mutex;
    MessageHandler handler; // fixed while the worker runs
    bool initialized = false;
    bool stopping = false;
    std::thread worker;
    std::thread::id workerId;
    std::uint32_t bindIp = 0;
    Wakeup wakeup;
    std::deque<std::function<void()>> commands;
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

    // Caller side -----------------------------------------------------------

    void post(std::function<void()> command)
    {
        commands.push_back(std::move(command));
        wakeup.signal();
    }

    // Under mutex: a device socket on port, reusing the bound one when the
    // port matches or a session holds it.
    HRESULT ensureDevice(std::uint16_t port)
    {
        if (bound && (boundPort == port || inSession))
            return S_OK;
        HostPtr h;
        if (const HRESULT hr = bindHost(bindIp, port, h); Failed(hr))
            return hr;
        bound = true;
        boundPort = port;
        ENetHost* raw = h.release();
        post([this, raw] { install(HostPtr(raw)); });
        return S_OK;
    }

    void queueSend(PlayerId to, const Message& m, enet_uint8 channel, std::uint32_t timeoutMs)
    {
        sends.push_back(Send{to, wire::EncodeMessage(m), channel, timeoutMs != 0,
                             Clock::now() + std::chrono::milliseconds(timeoutMs)});
        wakeup.signal();
    }

    void resetSession()
    {
        players.clear();
        localId = hostId = 0;
        inSession = hosting = false;
        session = ApplicationDesc{};
        activeEnum = activeConnect = 0;
    }

    // Worker side -----------------------------------------------------------

    HRESULT deliver(MessageId id, void* message)
    {
        try {
            return handler ? handler(id, message) : S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }

    std::vector<ChannelEvents> allChannels()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<ChannelEvents> all;
        for (const auto& entry : channels)
            all.push_back(entry.second);
        return all;
    }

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

    void dropMessage()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++stats.droppedMessages;
    }

    void install(HostPtr h)
    {
        links.clear(); // the old host's peers go with it
        connect.reset();
        device = std::move(h);
    }

    void sendMessage(ENetPeer* peer, const Message& m)
    {
        const std::vector<std::uint8_t> bytes = wire::EncodeMessage(m);
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (packet && enet_peer_send(peer, kReliableChannel, packet) != 0)
            enet_packet_destroy(packet);
    }

    void drop(ENetPeer* peer)
    {
        links.erase(peer);
        enet_peer_reset(peer);
    }

    // A connection that has not completed its join gives its slot back.
    void giveBack(std::map<ENetPeer*, Link>::iterator it)
    {
        enet_peer_reset(it->first);
        links.erase(it);
        std::lock_guard<std::mutex> lock(mutex);
        ++stats.abandonedConnections;
    }

    static bool pendingInbound(const Link& link) { return link.role == LinkRole::Inbound && !link.member; }

    // Connections arriving in ENet's handshake count from their first
    // sight, so that one that never completes it is given back in time too.
    void trackArrivals(ENetHost* host)
    {
        for (std::size_t i = 0; host && i < host->peerCount; ++i) {
            ENetPeer* peer = &host->peers[i];
            if (!arriving(*peer))
                continue;
            const auto it = links.find(peer);
            if (it != links.end() && (it->second.connectID == peer->connectID || !pendingInbound(it->second)))
                continue;
            Link link{LinkRole::Inbound, 0, 0, Clock::now() + kHandshakeTime, std::nullopt, peer->connectID};
            links[peer] = std::move(link);
        }
    }

    // Keeps one slot free for the next join: when none is, the connection
    // that has waited longest for its join gives its slot back.
    void keepSlotFree(ENetHost* host)
    {
        if (!host)
            return;
        trackArrivals(host);
        for (std::size_t i = 0; i < host->peerCount; ++i)
            if (host->peers[i].state == ENET_PEER_STATE_DISCONNECTED)
                return;
        auto oldest = links.end();
        for (auto it = links.begin(); it != links.end(); ++it)
            if (it->first->host == host && pendingInbound(it->second) &&
                (oldest == links.end() || it->second.deadline < oldest->second.deadline))
                oldest = it;
        if (oldest != links.end())
            giveBack(oldest);
    }

    ENetPeer* dial(const Endpoint& to, Link link)
    {
        const ENetAddress a = enetAddress(to);
        keepSlotFree(device.get());
        ENetPeer* peer = enet_host_connect(device.get(), &a, kEnetChannels, 0);
        if (peer) {
            enet_peer_timeout(peer, kTimeoutLimit, kTimeoutMinimumMs, kTimeoutMaximumMs);
            link.deadline = Clock::now() + kHandshakeTime;
            link.connectID = peer->connectID;
            links[peer] = std::move(link);
        }
        return peer;
    }

    void createPlayer(PlayerId id, void* context)
    {
        MsgCreatePlayer msg{id, context};
        deliver(DPN_MSGID_CREATE_PLAYER, &msg);
        bool remote;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = players.find(id);
            if (it == players.end())
                return;
            it->second.context = msg.playerContext;
            remote = id != localId;
        }
        if (remote)
            announceToChannels(&ChannelEvents::memberJoined, id);
    }

    void removeMember(PlayerId id, std::uint32_t reason)
    {
        MsgDestroyPlayer msg{id, nullptr, reason};
        bool wasHost;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = players.find(id);
            if (it == players.end())
                return;
            msg.playerContext = it->second.context;
            players.erase(it);
            wasHost = id == hostId;
        }
        deliver(DPN_MSGID_DESTROY_PLAYER, &msg);
        announceToChannels(&ChannelEvents::memberLeft, id);
        if (wasHost)
            migrate();
    }

    // Every member takes the earliest joiner left as host, so all agree
    // without a word.
    void migrate()
    {
        PlayerId newHost;
        bool toUs;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!inSession)
                return;
            if (!(session.flags & DPNSESSION_MIGRATE_HOST)) {
                lock.unlock();
                return terminate(DPNERR_HOSTTERMINATEDSESSION);
            }
            newHost = players.begin()->first;
            hostId = newHost;
            toUs = newHost == localId;
            hosting = hosting || toUs;
            if (toUs)
                nextId = std::max(nextId, players.rbegin()->first + 1);
        }
        if (toUs && device && device->address.port != kHostPort)
            bindHost(device->address.host, kHostPort, listen); // later searches go to the host port
        MsgHostMigrate msg{newHost};
        deliver(DPN_MSGID_HOST_MIGRATE, &msg);
        announceToChannels(&ChannelEvents::hostChanged, newHost);
    }

    void terminate(HRESULT result)
    {
        std::vector<std::pair<PlayerId, void*>> gone;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& [id, m] : players)
                if (id != localId)
                    gone.emplace_back(id, m.context);
            resetSession();
        }
        for (auto& [peer, link] : links)
            enet_peer_disconnect(peer, kGoodbye);
        links.clear();
        for (auto& [id, context] : gone) {
            MsgDestroyPlayer msg{id, context, DPNDESTROYPLAYERREASON_SESSIONTERMINATED};
            deliver(DPN_MSGID_DESTROY_PLAYER, &msg);
            announceToChannels(&ChannelEvents::memberLeft, id);
        }
        MsgTerminateSession msg{result};
        deliver(DPN_MSGID_TERMINATE_SESSION, &msg);
    }

    void finishConnect(HRESULT result)
    {
        if (!connect)
            return;
        PendingConnect pc = *connect;
        connect.reset();
        {
            std::lock_guard<std::mutex> lock(mutex);
            activeConnect = 0;
        }
        if (Failed(result) && pc.peer && links.count(pc.peer)) {
            links.erase(pc.peer);
            enet_peer_disconnect(pc.peer, kGoodbye);
        }
        MsgConnectComplete msg{pc.handle, pc.asyncContext, result};
        deliver(DPN_MSGID_CONNECT_COMPLETE, &msg);
    }

    void endSearch(HRESULT result)
    {
        if (!search)
            return;
        MsgAsyncOpComplete msg{search->handle, search->userContext, result};
        search.reset();
        deliver(DPN_MSGID_ASYNC_OP_COMPLETE, &msg);
    }

    // Datagrams ------------------------------------------------------------

    int onDatagram(ENetHost* host)
    {
        wire::Datagram d;
        switch (wire::ParseDatagram(host->receivedData, host->receivedDataLength, d)) {
        case wire::Check::NotOurs: keepSlotFree(host); return 0;
        case wire::Check::Refused: {
            std::lock_guard<std::mutex> lock(mutex);
            ++stats.droppedDatagrams;
            return 1;
        }
        case wire::Check::Accepted: break;
        }
        const Endpoint from = endpointOf(host->receivedAddress);
        if (d.kind == wire::DatagramKind::EnumQuery)
            answerSearch(host, from, d.nonce);
        else if (d.kind == wire::DatagramKind::EnumResponse)
            onSearchAnswer(from, d);
        else {
            std::lock_guard<std::mutex> lock(mutex);
            ++stats.droppedDatagrams; // resolver traffic has no business here
        }
        return 1;
    }

    void answerSearch(ENetHost* host, const Endpoint& from, std::uint32_t nonce)
    {
        wire::Datagram answer;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!hosting)
                return;
            answer.kind = wire::DatagramKind::EnumResponse;
            answer.nonce = nonce;
            answer.instance = session.guidInstance;
            answer.flags = session.flags;
            answer.maxPlayers = session.maxPlayers;
            answer.currentPlayers = static_cast<std::uint32_t>(players.size());
            answer.text = session.sessionName;
        }
        sendDatagram(host, from, answer);
    }

    static void sendDatagram(ENetHost* host, const Endpoint& to, const wire::Datagram& d)
    {
        std::vector<std::uint8_t> bytes = wire::EncodeDatagram(d);
        const ENetAddress a = enetAddress(to);
        ENetBuffer buffer;
        buffer.data = bytes.data();
        buffer.dataLength = bytes.size();
        enet_socket_send(host->socket, &a, &buffer, 1);
    }

    void onSearchAnswer(const Endpoint& from, const wire::Datagram& d)
    {
        if (!search || d.nonce != search->nonce)
            return; // the answer to an earlier search
        Endpoint local;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (activeEnum != search->handle)
                return;
            local = {bindIp, boundPort};
        }
        ApplicationDesc desc;
        desc.flags = d.flags;
        desc.guidInstance = d.instance;
        desc.guidApplication = kApplicationGuid;
        desc.maxPlayers = d.maxPlayers;
        desc.currentPlayers = d.currentPlayers;
        desc.sessionName = d.text;
        const Address sender = AddressOf(from), deviceAddress = AddressOf(local);
        const auto latency =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - search->lastSend);
        MsgEnumHostsResponse msg{&sender, &deviceAddress, &desc, static_cast<std::uint32_t>(latency.count()),
                                 search->userContext};
        deliver(DPN_MSGID_ENUM_HOSTS_RESPONSE, &msg);
    }

    // Session messages -----------------------------------------------------

    void onEvent(const ENetEvent& ev)
    {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: onConnected(ev.peer); break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (!closing)
                onPacket(ev.peer, ev.packet->data, ev.packet->dataLength);
            enet_packet_destroy(ev.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT: onDisconnected(ev.peer, ev.data); break;
        case ENET_EVENT_TYPE_NONE: break;
        }
    }

    void onConnected(ENetPeer* peer)
    {
        const auto it = links.find(peer);
        if (it == links.end() || it->second.role == LinkRole::Inbound) {
            enet_peer_timeout(peer, kTimeoutLimit, kTimeoutMinimumMs, kTimeoutMaximumMs);
            if (it == links.end())
                links[peer] = Link{LinkRole::Inbound, 0, 0, Clock::now() + kHandshakeTime, std::nullopt,
                                   peer->connectID};
            return;
        }
        const bool joining = it->second.role == LinkRole::Joining;
        if (joining && !connect)
            return drop(peer); // the join was cancelled meanwhile
        Message m;
        {
            std::lock_guard<std::mutex> lock(mutex);
            m.application = kApplicationGuid;
            m.name = localInfo.name;
            m.data = localInfo.data;
            m.instance = joining ? connect->instance : session.guidInstance;
            m.id = localId;
        }
        m.type = joining ? MessageType::JoinRequest : MessageType::Hello;
        sendMessage(peer, m);
    }

    void onDisconnected(ENetPeer* peer, enet_uint32 data)
    {
        const auto it = links.find(peer);
        if (it == links.end())
            return;
        const PlayerId member = it->second.member;
        links.erase(it);
        if (closing)
            return;
        if (connect && connect->peer == peer) {
            connect->peer = nullptr;
            finishConnect(DPNERR_NOCONNECTION);
            return;
        }
        if (member)
            removeMember(member, data == kGoodbye ? DPNDESTROYPLAYERREASON_NORMAL
                                                  : DPNDESTROYPLAYERREASON_CONNECTIONLOST);
    }

    void onPacket(ENetPeer* peer, const std::uint8_t* data, std::size_t size)
    {
        const auto it = links.find(peer);
        Message m;
        if (it == links.end() || !wire::ParseMessage(data, size, m))
            return dropMessage();
        Link& link = it->second;
        if (link.member)
            return onMemberMessage(link.member, m);
        if (link.role == LinkRole::Inbound && m.type == MessageType::JoinRequest)
            return onJoinRequest(peer, link, m);
        if (link.role == LinkRole::Inbound && m.type == MessageType::Hello)
            return onHello(peer, link, m);
        if (link.role == LinkRole::Joining && m.type == MessageType::JoinAccept)
            return onJoinAccept(peer, link, m);
        if (link.role == LinkRole::Joining && m.type == MessageType::JoinRefused)
            return finishConnect(Failed(m.result) ? m.result : E_FAIL);
        if (link.role == LinkRole::Mesh && m.type == MessageType::HelloAck)
            return onHelloAck(peer, link, m);
        dropMessage();
    }

    void onMemberMessage(PlayerId from, const Message& m)
    {
        void* context = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = players.find(from);
            if (it == players.end())
                return;
            context = it->second.context;
            if (m.type == MessageType::PeerInfo) {
                it->second.info.name = m.name;
                it->second.info.data = m.data;
            } else if (m.type == MessageType::MemberAnnounce && from == hostId) {
                const wire::MemberEntry& e = m.members.front();
                announced[e.id] = {Endpoint{e.ipv4, e.port}, Clock::now()};
            } else if (m.type != MessageType::Data) {
                ++stats.droppedMessages;
                return;
            }
        }
        switch (m.type) {
        case MessageType::PeerInfo: {
            MsgPeerInfo msg{from, context};
            deliver(DPN_MSGID_PEER_INFO, &msg);
            break;
        }
        case MessageType::MemberAnnounce: admitHeldHellos(m.members.front().id); break;
        case MessageType::Data:
            if (m.channel == 0) {
                MsgReceive msg{from, context, m.data.data(), static_cast<std::uint32_t>(m.data.size())};
                deliver(DPN_MSGID_RECEIVE, &msg);
            } else {
                receiveOnChannel(from, m);
            }
            break;
        default: break;
        }
    }

    void receiveOnChannel(PlayerId from, const Message& m)
    {
        ChannelEvents events;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = channels.find(m.channel);
            if (it == channels.end() || !it->second.received)
                return;
            events = it->second;
        }
        try {
            events.received(from, m.data.data(), m.data.size());
        } catch (...) {
        }
    }

    void refuseJoin(ENetPeer* peer, HRESULT result)
    {
        Message refusal;
        refusal.type = MessageType::JoinRefused;
        refusal.result = result;
        sendMessage(peer, refusal);
        links.erase(peer);
        enet_peer_disconnect_later(peer, 0);
    }

    void onJoinRequest(ENetPeer* peer, Link& link, const Message& m)
    {
        Message accept;
        std::vector<ENetPeer*> others;
        wire::MemberEntry joiner;
        {
            std::unique_lock<std::mutex> lock(mutex);
            const HRESULT refusal = !hosting ? DPNERR_NOTHOST
                                    : m.instance != kNullGuid && m.instance != session.guidInstance
                                        ? DPNERR_INVALIDAPPLICATION
                                    : players.size() >= session.maxPlayers ? DPNERR_SESSIONFULL
                                                                           : S_OK;
            if (Failed(refusal)) {
                lock.unlock();
                return refuseJoin(peer, refusal);
            }
            nextId = std::max(nextId, players.rbegin()->first + 1);
            const PlayerId id = nextId++;
            joiner = {id, peer->address.host, peer->address.port};
            accept.type = MessageType::JoinAccept;
            accept.id = id;
            accept.hostId = localId;
            accept.instance = session.guidInstance;
            accept.flags = session.flags;
            accept.maxPlayers = session.maxPlayers;
            accept.sessionName = session.sessionName;
            accept.name = localInfo.name;
            accept.data = localInfo.data;
            for (const auto& [otherId, other] : players) {
                if (other.link) {
                    accept.members.push_back({otherId, other.address.ipv4, other.address.port});
                    others.push_back(other.link);
                }
            }
            Member member;
            member.info.infoFlags = DPNINFO_NAME | DPNINFO_DATA;
            member.info.name = m.name;
            member.info.data = m.data;
            member.address = endpointOf(peer->address);
            member.link = peer;
            players[id] = member;
        }
        link.member = joiner.id;
        sendMessage(peer, accept);
        Message announcement;
        announcement.type = MessageType::MemberAnnounce;
        announcement.members.push_back(joiner);
        for (ENetPeer* other : others)
            sendMessage(other, announcement);
        createPlayer(joiner.id, nullptr);
    }

    void onJoinAccept(ENetPeer* peer, Link& link, const Message& m)
    {
        if (!connect || connect->peer != peer)
            return dropMessage();
        if (connect->instance != kNullGuid && connect->instance != m.instance)
            return finishConnect(DPNERR_INVALIDAPPLICATION);
        void* ownContext = connect->playerContext;
        {
            std::lock_guard<std::mutex> lock(mutex);
            localId = m.id;
            hostId = m.hostId;
            session = ApplicationDesc{};
            session.flags = m.flags;
            session.guidInstance = m.instance;
            session.guidApplication = kApplicationGuid;
            session.maxPlayers = m.maxPlayers;
            session.sessionName = m.sessionName;
            inSession = true;
            hosting = false;
            Member self;
            self.info = localInfo;
            self.address = {bindIp, boundPort};
            players[localId] = self;
            Member host;
            host.info.infoFlags = DPNINFO_NAME | DPNINFO_DATA;
            host.info.name = m.name;
            host.info.data = m.data;
            host.address = endpointOf(peer->address);
            host.link = peer;
            players[hostId] = host;
        }
        link.member = m.hostId;
        for (const wire::MemberEntry& e : m.members)
            if (e.id != m.id && e.id != m.hostId)
                dial(Endpoint{e.ipv4, e.port}, Link{LinkRole::Mesh, 0, e.id, {}, std::nullopt});
        createPlayer(m.id, ownContext);
        createPlayer(m.hostId, nullptr);
        finishConnect(S_OK);
    }

    // A joiner introducing itself to a member: admitted only under the id and
    // from the address the host announced.
    void onHello(ENetPeer* peer, Link& link, const Message& m)
    {
        Message ack;
        {
            std::unique_lock<std::mutex> lock(mutex);
            const auto a = announced.find(m.id);
            const bool fits = inSession && m.instance == session.guidInstance && !players.count(m.id);
            if (fits && a == announced.end()) {
                link.heldHello = m;
                return;
            }
            if (!fits || !(a->second.first == endpointOf(peer->address))) {
                ++stats.droppedMessages;
                lock.unlock();
                return drop(peer);
            }
            announced.erase(a);
            Member member;
            member.info.infoFlags = DPNINFO_NAME | DPNINFO_DATA;
            member.info.name = m.name;
            member.info.data = m.data;
            member.address = endpointOf(peer->address);
            member.link = peer;
            players[m.id] = member;
            ack.type = MessageType::HelloAck;
            ack.id = localId;
            ack.name = localInfo.name;
            ack.data = localInfo.data;
        }
        link.member = m.id;
        link.heldHello.reset();
        sendMessage(peer, ack);
        createPlayer(m.id, nullptr);
    }

    void admitHeldHellos(PlayerId id)
    {
        for (auto& [peer, link] : links) {
            if (link.heldHello && link.heldHello->id == id) {
                const Message hello = *link.heldHello;
                onHello(peer, link, hello);
                return;
            }
        }
    }

    void onHelloAck(ENetPeer* peer, Link& link, const Message& m)
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (m.id != link.expected || players.count(m.id) || !inSession) {
                ++stats.droppedMessages;
                lock.unlock();
                return drop(peer);
            }
            Member member;
            member.info.infoFlags = DPNINFO_NAME | DPNINFO_DATA;
            member.info.name = m.name;
            member.info.data = m.data;
            member.address = endpointOf(peer->address);
            member.link = peer;
            players[m.id] = member;
        }
        link.member = m.id;
        createPlayer(m.id, nullptr);
    }

    // The loop -------------------------------------------------------------

    void flushSends()
    {
        std::deque<Send> batch;
        std::map<PlayerId, ENetPeer*> targets;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(sends);
            for (const auto& [id, m] : players)
                if (m.link)
                    targets[id] = m.link;
        }
        const auto now = Clock::now();
        std::uint64_t expired = 0;
        for (const Send& s : batch) {
            if (s.expires && now > s.deadline) {
                ++expired;
                continue;
            }
            const enet_uint32 flags = s.channel == kReliableChannel ? ENET_PACKET_FLAG_RELIABLE
                                      : s.channel == kStateChannel  ? ENET_PACKET_FLAG_UNSEQUENCED
                                                                    : 0;
            ENetPacket* packet = enet_packet_create(s.bytes.data(), s.bytes.size(), flags);
            if (!packet)
                continue;
            for (const auto& [id, peer] : targets)
                if (s.to == 0 || s.to == id)
                    enet_peer_send(peer, s.channel, packet);
            if (packet->referenceCount == 0)
                enet_packet_destroy(packet);
        }
        if (expired) {
            std::lock_guard<std::mutex> lock(mutex);
            stats.expiredSends += expired;
        }
    }

    void service(ENetHost* host)
    {
        ENetEvent ev;
        while (host && enet_host_service(host, &ev, 0) > 0)
            onEvent(ev);
    }

    void timers()
    {
        const auto now = Clock::now();
        if (connect && now > connect->deadline)
            finishConnect(DPNERR_TIMEDOUT);
        for (auto it = links.begin(); it != links.end();) {
            const Link& link = it->second;
            if (pendingInbound(link) &&
                (it->first->state == ENET_PEER_STATE_DISCONNECTED || it->first->connectID != link.connectID))
                it = links.erase(it); // ENet let it go itself
            else if (pendingInbound(link) && now > link.deadline)
                giveBack(it++);
            else if (!link.member && link.role == LinkRole::Mesh && now > link.deadline)
                drop((it++)->first);
            else
                ++it;
        }
        for (auto it = announced.begin(); it != announced.end();)
            it = now - it->second.second > kAnnouncementLife ? announced.erase(it) : std::next(it);
        if (!search || !device)
            return;
        if (search->remaining > 0 && now >= search->nextSend) {
            wire::Datagram query;
            query.kind = wire::DatagramKind::EnumQuery;
            query.nonce = search->nonce;
            for (const Endpoint& target : search->targets)
                sendDatagram(device.get(), target, query);
            if (search->remaining != 0xFFFFFFFF && --search->remaining == 0)
                search->end = now + search->timeout;
            search->lastSend = now;
            search->nextSend = now + search->retry;
        } else if (search->remaining == 0 && now >= search->end) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (activeEnum == search->handle)
                    activeEnum = 0;
            }
            endSearch(S_OK);
        }
    }

    void publishQueues()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& entry : players)
            if (entry.second.link)
                entry.second.queued =
                    static_cast<std::uint32_t>(enet_list_size(&entry.second.link->outgoingCommands));
    }

    void waitForWork()
    {
        pollfd fds[3] = {{wakeup.fd(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        nfds_t count = 1;
        for (ENetHost* h : {device.get(), listen.get()})
            if (h)
                fds[count++] = {h->socket, POLLIN, 0};
        poll(fds, count, count > 1 ? kServiceIntervalMs : -1);
        if (fds[0].revents & POLLIN)
            wakeup.drain();
    }

    void run();
    void shutdown();
};

namespace {

thread_local Peer::Impl* t_servicing = nullptr;

int ENET_CALLBACK interceptDatagram(ENetHost* host, ENetEvent*)
{
    return t_servicing ? t_servicing->onDatagram(host) : 0;
}

} // namespace

void Peer::Impl::run()
{
    t_servicing = this;
    for (;;) {
        std::deque<std::function<void()>> batch;
        bool stop;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(commands);
            stop = stopping;
        }
        for (auto& command : batch)
            command();
        if (stop)
            break;
        flushSends();
        service(device.get());
        service(listen.get());
        timers();
        publishQueues();
        waitForWork();
    }
    shutdown();
    t_servicing = nullptr;
}

// Says goodbye to every member and gives the goodbyes a moment to go out.
void Peer::Impl::shutdown()
{
    closing = true;
    for (auto it = links.begin(); it != links.end();) {
        enet_peer_disconnect(it->first, kGoodbye);
        // A connection still being set up is dropped at once, with no event.
        it = it->first->state == ENET_PEER_STATE_DISCONNECTED ? links.erase(it) : std::next(it);
    }
    const auto until = Clock::now() + kCloseGrace;
    while (!links.empty() && Clock::now() < until) {
        service(device.get());
        service(listen.get());
        waitForWork();
    }
    links.clear();
    search.reset();
    connect.reset();
    announced.clear();
    listen.reset();
    device.reset();
    nextId = kFirstPlayerId;
    closing = false;
}

Peer::Peer(std::string localAddress) : impl_(std::make_unique<Impl>(std::move(localAddress))) {}

Peer::~Peer()
{
    Close();
}

HRESULT Peer::Initialize(MessageHandler handler, std::uint32_t flags)
{
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.initialized)
        return DPNERR_ALREADYINITIALIZED;
    if (flags & ~DPNINITIALIZE_DISABLEPARAMVAL)
        return DPNERR_INVALIDFLAGS;
    const auto ip = ParseIpv4(d.localAddress);
    if (!ip)
        return DPNERR_INVALIDDEVICEADDRESS;
    d.bindIp = *ip;
    d.handler = std::move(handler);
    d.stopping = false;
    d.initialized = true;
    d.worker = std::thread([&d] { d.run(); });
    d.workerId = d.worker.get_id();
    return S_OK;
}

HRESULT Peer::Close(std::uint32_t)
{
    Impl& d = *impl_;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.initialized)
            return DPNERR_UNINITIALIZED;
        if (std::this_thread::get_id() == d.workerId)
            return DPNERR_NOTALLOWED;
        d.stopping = true;
    }
    d.wakeup.signal();
    d.worker.join();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.commands.clear();
    d.sends.clear();
    d.resetSession();
    d.bound = false;
    d.boundPort = 0;
    d.handler = nullptr;
    d.initialized = false;
    return S_OK;
}

HRESULT Peer::Host(const ApplicationDesc& desc, const Address& device, void* playerContext,
                   std::uint32_t flags)
{
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (const HRESULT hr = d.checkSessionStart(desc, flags); Failed(hr))
        return hr;
    if (!desc.password.empty() || desc.maxPlayers > kMaxPlayers || desc.sessionName.size() > kMaxNameChars)
        return DPNERR_INVALIDPARAM;
    const auto port = devicePort(device, kHostPort);
    if (!port)
        return DPNERR_INVALIDDEVICEADDRESS;
    if (const HRESULT hr = d.ensureDevice(*port); Failed(hr))
        return hr;
    d.session = desc;
    d.session.guidInstance = randomGuid();
    if (d.session.maxPlayers == 0)
        d.session.maxPlayers = kMaxPlayers;
    d.localId = d.hostId = kFirstPlayerId;
    d.inSession = d.hosting = true;
    Member self;
    self.info = d.localInfo;
    self.address = {d.bindIp, *port};
    self.context = playerContext;
    d.players[d.localId] = self;
    const PlayerId id = d.localId;
    d.post([&d, id, playerContext] {
        d.nextId = id + 1;
        d.createPlayer(id, playerContext);
    });
    return S_OK;
}

HRESULT Peer::EnumHosts(const ApplicationDesc& desc, const Address* host, const Address& device, const void*,
                        std::uint32_t userDataSize, std::uint32_t enumCount, std::uint32_t retryIntervalMs,
                        std::uint32_t timeOutMs, void* userContext, AsyncHandle* handle, std::uint32_t flags)
{
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.initialized)
        return DPNERR_UNINITIALIZED;
    if (flags)
        return DPNERR_INVALIDFLAGS;
    if (const HRESULT hr = checkDesc(desc); Failed(hr))
        return hr;
    if (userDataSize > 0)
        return DPNERR_ENUMQUERYTOOLARGE; // queries here carry no user data
    if (d.activeEnum)
        return DPNERR_NOTALLOWED;
    EnumSearch s;
    if (host && host->string(DPNA_KEY_HOSTNAME)) {
        const auto target = EndpointOf(*host, kHostPort);
        if (!target)
            return DPNERR_INVALIDHOSTADDRESS;
        s.targets.push_back(*target);
    } else {
        const std::uint32_t port = host ? host->dword(DPNA_KEY_PORT).value_or(kHostPort) : kHostPort;
        for (std::uint32_t broadcast : BroadcastAddresses(d.bindIp))
            s.targets.push_back({broadcast, static_cast<std::uint16_t>(port)});
    }
    const auto port = devicePort(device, kDevicePort);
    if (!port)
        return DPNERR_INVALIDDEVICEADDRESS;
    if (const HRESULT hr = d.ensureDevice(*port); Failed(hr))
        return hr;
    s.handle = d.nextHandle++;
    s.userContext = userContext;
    s.nonce = std::random_device{}();
    s.remaining = enumCount ? enumCount : kDefaultEnumCount;
    s.retry = std::chrono::milliseconds(retryIntervalMs ? retryIntervalMs : kDefaultRetryMs);
    s.timeout = std::chrono::milliseconds(timeOutMs ? timeOutMs : kDefaultEnumTimeoutMs);
    s.nextSend = Clock::now();
    d.activeEnum = s.handle;
    if (handle)
        *handle = s.handle;
    d.post([&d, s] { d.search = s; });
    return DPNSUCCESS_PENDING;
}

HRESULT Peer::CancelAsyncOperation(AsyncHandle handle, std::uint32_t flags)
{
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.initialized)
        return DPNERR_UNINITIALIZED;
    if (!handle && !flags)
        return DPNERR_INVALIDPARAM;
    const bool all = flags & DPNCANCEL_ALL_OPERATIONS;
    const bool enumeration = d.activeEnum && (all || (flags & DPNCANCEL_ENUM) || handle == d.activeEnum);
    const bool connecting =
        d.activeConnect && (all || (flags & DPNCANCEL_CONNECT) || handle == d.activeConnect);
    if (handle && !enumeration && !connecting)
        return DPNERR_INVALIDHANDLE;
    if (all || (flags & DPNCANCEL_SEND))
        d.sends.clear();
    if (enumeration)
        d.activeEnum = 0;
    if (connecting)
        d.activeConnect = 0;
    d.post([&d, enumeration, connecting] {
        if (enumeration)
            d.endSearch(DPNERR_USERCANCEL);
        if (connecting)
            d.finishConnect(DPNERR_USERCANCEL);
    });
    return S_OK;
}

HRESULT Peer::Connect(const ApplicationDesc& desc, const Address& host, const Address& device, const void*,
                      std::uint32_t userDataSize, void* playerContext, void* asyncContext,
                      AsyncHandle* handle, std::uint32_t flags)
{
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (const HRESULT hr = d.checkSessionStart(desc, flags); Failed(hr))
        return hr;
    if (userDataSize > 0)
        return DPNERR_INVALIDPARAM; // joins here carry no user data
    const auto target = EndpointOf(host, kHostPort);
    if (!target)
        return DPNERR_INVALIDHOSTADDRESS;
    const auto port = devicePort(device, kDevicePort);
    if (!port)
        return DPNERR_INVALIDDEVICEADDRESS;
    if (const HRESULT hr = d.ensureDevice(*port); Failed(hr))
        return hr;
    PendingConnect pc;
    pc.handle = d.nextHandle++;
    pc.asyncContext = asyncContext;
    pc.playerContext = playerContext;
    pc.host = *target;
    pc.instance = desc.guidInstance;
    d.activeConnect = pc.handle;
    if (handle)
        *handle = pc.handle;
    d.post([&d, pc]() mutable {
        if (!d.device)
            return;
        d.connect = pc;
        d.connect->deadline = Clock::now() + kHandshakeTime;
        d.connect->peer = d.dial(pc.host, Link{LinkRole::Joining, 0, 0, {}, std::nullopt});
        if (!d.connect->peer)
            d.finishConnect(DPNERR_NOCONNECTION);
    });
    return DPNSUCCESS_PENDING;
}

HRESULT Peer::SendTo(PlayerId to, const void* data, std::uint32_t size, std::uint32_t timeoutMs, void*,
                     AsyncHandle* handle, std::uint32_t flags)
{
    if (!data || size == 0 || size > kMaxPayload)
        return DPNERR_INVALIDPARAM;
    if (flags & ~(DPNSEND_NOCOMPLETE | DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK))
        return DPNERR_INVALIDFLAGS;
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.initialized)
        return DPNERR_UNINITIALIZED;
    if (!d.inSession)
        return DPNERR_NOCONNECTION;
    if (to != DPNID_ALL_PLAYERS_GROUP && !d.players.count(to))
        return DPNERR_INVALIDPLAYER;
    if (d.sends.size() >= kMaxQueuedSends)
        return E_OUTOFMEMORY;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (to != d.localId) {
        Message m;
        m.type = MessageType::Data;
        m.data.assign(bytes, bytes + size);
        const bool guaranteed = flags & DPNSEND_GUARANTEED;
        d.queueSend(to, m, guaranteed ? kReliableChannel : kStateChannel, guaranteed ? 0 : timeoutMs);
    }
    if (to == d.localId || (to == DPNID_ALL_PLAYERS_GROUP && !(flags & DPNSEND_NOLOOPBACK))) {
        std::vector<std::uint8_t> copy(bytes, bytes + size);
        const PlayerId self = d.localId;
        d.post([&d, self, copy] {
            void* context = nullptr;
            {
                std::lock_guard<std::mutex> lock(d.mutex);
                const auto it = d.players.find(self);
                if (it == d.players.end())
                    return;
                context = it->second.context;
            }
            MsgReceive msg{self, context, copy.data(), static_cast<std::uint32_t>(copy.size())};
            d.deliver(DPN_MSGID_RECEIVE, &msg);
        });
    }
    if (handle)
        *handle = 0;
    return DPNSUCCESS_PENDING;
}

HRESULT Peer::SetPeerInfo(const PlayerInfo& info, std::uint32_t flags)
{
    if (info.size != kPlayerInfoSize || info.name.size() > kMaxNameChars ||
        info.data.size() > kMaxPlayerDataSize)
        return DPNERR_INVALIDPARAM;
    if (flags & ~DPNSETPEERINFO_SYNC)
        return DPNERR_INVALIDFLAGS;
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.initialized)
        return DPNERR_UNINITIALIZED;
    if (info.infoFlags & DPNINFO_NAME)
        d.localInfo.name = info.name;
    if (info.infoFlags & DPNINFO_DATA)
        d.localInfo.data = info.data;
    d.localInfo.infoFlags |= info.infoFlags & (DPNINFO_NAME | DPNINFO_DATA);
    if (!d.inSession)
        return S_OK;
    d.players[d.localId].info = d.localInfo;
    Message m;
    m.type = MessageType::PeerInfo;
    m.name = d.localInfo.name;
    m.data = d.localInfo.data;
    d.queueSend(DPNID_ALL_PLAYERS_GROUP, m, kReliableChannel, 0);
    const PlayerId self = d.localId;
    void* context = d.players[self].context;
    d.post([&d, self, context] {
        MsgPeerInfo msg{self, context};
        d.deliver(DPN_MSGID_PEER_INFO, &msg);
    });
    return S_OK;
}

HRESULT Peer::GetPeerInfo(PlayerId id, PlayerInfo* info, std::uint32_t* size, std::uint32_t) const
{
    if (!size)
        return E_POINTER;
    const Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto it = d.players.find(id);
    if (it == d.players.end())
        return DPNERR_INVALIDPLAYER;
    const std::uint32_t need = infoSize(it->second.info);
    if (!info || *size < need) {
        *size = need;
        return DPNERR_BUFFERTOOSMALL;
    }
    *size = need;
    *info = it->second.info;
    info->size = kPlayerInfoSize;
    info->infoFlags = DPNINFO_NAME | DPNINFO_DATA;
    info->playerFlags = (id == d.localId ? DPNPLAYER_LOCAL : 0) | (id == d.hostId ? DPNPLAYER_HOST : 0);
    return S_OK;
}

HRESULT Peer::GetPeerAddress(PlayerId id, Address* address, std::uint32_t) const
{
    if (!address)
        return E_POINTER;
    const Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto it = d.players.find(id);
    if (it == d.players.end())
        return DPNERR_INVALIDPLAYER;
    *address = AddressOf(it->second.address);
    return S_OK;
}

HRESULT Peer::GetPlayerContext(PlayerId id, void** context, std::uint32_t) const
{
    if (!context)
        return E_POINTER;
    const Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto it = d.players.find(id);
    if (it == d.players.end())
        return DPNERR_INVALIDPLAYER;
    *context = it->second.context;
    return S_OK;
}

HRESULT Peer::GetSendQueueInfo(PlayerId id, std::uint32_t* messages, std::uint32_t* bytes,
                               std::uint32_t) const
{
    const Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto it = d.players.find(id);
    if (it == d.players.end() || id == d.localId)
        return DPNERR_INVALIDPLAYER;
    std::uint32_t count = it->second.queued, total = 0;
    for (const Send& s : d.sends) {
        if (s.to == 0 || s.to == id) {
            ++count;
            total += static_cast<std::uint32_t>(s.bytes.size());
        }
    }
    if (messages)
        *messages = count;
    if (bytes)
        *bytes = total;
    return S_OK;
}

PeerStatistics Peer::statistics() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->stats;
}

PlayerId Peer::localPlayer() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->inSession ? impl_->localId : 0;
}

PlayerId Peer::hostPlayer() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->hostId;
}

std::vector<PlayerId> Peer::members() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<PlayerId> ids;
    for (const auto& entry : impl_->players)
        if (entry.first != impl_->localId)
            ids.push_back(entry.first);
    return ids;
}

bool Peer::sendOnChannel(std::uint8_t channel, PlayerId to, const std::uint8_t* data, std::size_t size,
                         bool reliable)
{
    if (channel == 0 || !data || size == 0 || size > kMaxChannelPayload)
        return false;
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.initialized || !d.inSession || to == d.localId || (to != 0 && !d.players.count(to)) ||
        d.sends.size() >= kMaxQueuedSends)
        return false;
    Message m;
    m.type = MessageType::Data;
    m.channel = channel;
    m.data.assign(data, data + size);
    d.queueSend(to, m, reliable ? kReliableChannel : kStreamChannel, 0);
    return true;
}

void Peer::setChannelEvents(std::uint8_t channel, ChannelEvents events)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!events.received && !events.memberJoined && !events.memberLeft && !events.hostChanged)
        impl_->channels.erase(channel);
    else
        impl_->channels[channel] = std::move(events);
}

} // namespace platform::peer
