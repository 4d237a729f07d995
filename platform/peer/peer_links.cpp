#include "platform/peer/peer_impl.h"

#include <cerrno>
#include <mutex>

namespace platform::peer {

namespace {

void initialiseEnet()
{
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

// An incoming connection still in ENet's own handshake.
bool arriving(const ENetPeer& peer)
{
    return peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
           peer.state == ENET_PEER_STATE_CONNECTION_PENDING;
}

} // namespace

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

void Peer::Impl::install(HostPtr h)
{
    links.clear(); // the old host's peers go with it
    connect.reset();
    device = std::move(h);
}

void Peer::Impl::sendMessage(ENetPeer* peer, const Message& m)
{
    const std::vector<std::uint8_t> bytes = wire::EncodeMessage(m);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(peer, kReliableChannel, packet) != 0)
        enet_packet_destroy(packet);
}

void Peer::Impl::drop(ENetPeer* peer)
{
    links.erase(peer);
    enet_peer_reset(peer);
}

// A connection that has not completed its join gives its slot back.
void Peer::Impl::giveBack(std::map<ENetPeer*, Link>::iterator it)
{
    enet_peer_reset(it->first);
    links.erase(it);
    std::lock_guard<std::mutex> lock(mutex);
    ++stats.abandonedConnections;
}

// Connections arriving in ENet's handshake count from their first
// sight, so that one that never completes it is given back in time too.
void Peer::Impl::trackArrivals(ENetHost* host)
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
void Peer::Impl::keepSlotFree(ENetHost* host)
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

ENetPeer* Peer::Impl::dial(const Endpoint& to, Link link)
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

// Connections that have waited too long for their join go; so do
// entries of connections ENet let go itself.
void Peer::Impl::expireLinks(Clock::time_point now)
{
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
}

} // namespace platform::peer
