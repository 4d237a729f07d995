/*
 * Turns ENet events into session changes and carries out the handshakes that make a connection a
 * member. A joiner sends JoinRequest to the host, which assigns an id, answers JoinAccept with the
 * other members and announces the joiner to them. The joiner then dials those members with Hello,
 * and they check it against the announcement and reply with HelloAck. A link's member id stays 0
 * until its handshake succeeds, and from then on its packets go to onMemberMessage. Shared state
 * is changed under mutex, and callbacks run after it is released.
 */
#include "platform/peer/peer_impl.h"

#include <algorithm>

namespace platform::peer {

void Peer::Impl::onEvent(const ENetEvent& ev)
{
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: onConnected(ev.peer); break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (!closing)
            onPacket(ev.peer, ev.packet->data, ev.packet->dataLength);
        // ENet hands a received packet over to the receiver, so it is freed even while closing,
        // when its contents are ignored.
        enet_packet_destroy(ev.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT: onDisconnected(ev.peer, ev.data); break;
    case ENET_EVENT_TYPE_NONE: break;
    }
}

void Peer::Impl::onConnected(ENetPeer* peer)
{
    const auto it = links.find(peer);
    // No entry means a connection made by the other side; an existing Inbound entry is kept as it
    // is, with the deadline it already has.
    if (it == links.end() || it->second.role == LinkRole::Inbound) {
        enet_peer_timeout(peer, kTimeoutLimit, kTimeoutMinimumMs, kTimeoutMaximumMs);
        if (it == links.end())
            links[peer] =
                Link{LinkRole::Inbound, 0, 0, Clock::now() + kHandshakeTime, std::nullopt, peer->connectID};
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
        // A join may carry the null GUID, which onJoinRequest accepts for whatever session it
        // hosts; a Hello names the session already joined.
        m.instance = joining ? connect->instance : session.guidInstance;
        m.id = localId;
    }
    m.type = joining ? MessageType::JoinRequest : MessageType::Hello;
    sendMessage(peer, m);
}

void Peer::Impl::onDisconnected(ENetPeer* peer, enet_uint32 data)
{
    const auto it = links.find(peer);
    if (it == links.end())
        return;
    // Copied because the link is erased next; 0 means the handshake never finished, so there is no
    // member to remove.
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

void Peer::Impl::onPacket(ENetPeer* peer, const std::uint8_t* data, std::size_t size)
{
    const auto it = links.find(peer);
    Message m;
    if (it == links.end() || !wire::ParseMessage(data, size, m))
        return dropMessage();
    Link& link = it->second;
    // Tested before the roles, so an admitted peer cannot repeat its handshake: a second
    // JoinRequest ends in onMemberMessage and is counted as dropped.
    if (link.member)
        return onMemberMessage(link.member, m);
    if (link.role == LinkRole::Inbound && m.type == MessageType::JoinRequest)
        return onJoinRequest(peer, link, m);
    if (link.role == LinkRole::Inbound && m.type == MessageType::Hello)
        return onHello(peer, link, m);
    if (link.role == LinkRole::Joining && m.type == MessageType::JoinAccept)
        return onJoinAccept(peer, link, m);
    // A refusal carrying a success code is turned into E_FAIL, since finishConnect would otherwise
    // keep the link and report a connection.
    if (link.role == LinkRole::Joining && m.type == MessageType::JoinRefused)
        return finishConnect(Failed(m.result) ? m.result : E_FAIL);
    if (link.role == LinkRole::Mesh && m.type == MessageType::HelloAck)
        return onHelloAck(peer, link, m);
    dropMessage();
}

void Peer::Impl::onMemberMessage(PlayerId from, const Message& m)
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
            // Accepted from the current host alone; from another member the message falls through
            // to the dropped count. The time stored here starts the period after which timers
            // discards the entry.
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

void Peer::Impl::receiveOnChannel(PlayerId from, const Message& m)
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

void Peer::Impl::refuseJoin(ENetPeer* peer, HRESULT result)
{
    Message refusal;
    refusal.type = MessageType::JoinRefused;
    refusal.result = result;
    sendMessage(peer, refusal);
    // Erased first, so the coming disconnect event is ignored; enet_peer_disconnect_later lets the
    // queued refusal go out, which enet_peer_disconnect would discard.
    links.erase(peer);
    enet_peer_disconnect_later(peer, 0);
}

void Peer::Impl::onJoinRequest(ENetPeer* peer, Link& link, const Message& m)
{
    Message accept;
    std::vector<ENetPeer*> others;
    wire::MemberEntry joiner;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The first test that fails decides the answer. With maxPlayers 2 and two entries in
        // players, the next request gets DPNERR_SESSIONFULL.
        const HRESULT refusal = !hosting ? DPNERR_NOTHOST
                                : m.instance != kNullGuid && m.instance != session.guidInstance
                                    ? DPNERR_INVALIDAPPLICATION
                                : players.size() >= session.maxPlayers ? DPNERR_SESSIONFULL
                                                                       : S_OK;
        if (Failed(refusal)) {
            lock.unlock();
            return refuseJoin(peer, refusal);
        }
        // Stays above every id in use: with nextId 3 and a highest id of 5, the joiner gets 6 and
        // nextId becomes 7.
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
        // Runs before the joiner is added, so it is not listed to itself; the local player has no
        // link and is covered by the accept's own fields.
        for (const auto& [otherId, other] : players) {
            if (other.link) {
                accept.members.push_back({otherId, other.address.ipv4, other.address.port});
                others.push_back(other.link);
            }
        }
        players[id] = remoteMember(m, peer);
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

void Peer::Impl::onJoinAccept(ENetPeer* peer, Link& link, const Message& m)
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
        players[localId] = localMember({bindIp, boundPort}, nullptr);
        players[hostId] = remoteMember(m, peer);
    }
    link.member = m.hostId;
    // Dialled once the session is set, as onConnected puts its GUID and our id into each Hello.
    // The id kept as expected is what onHelloAck compares.
    for (const wire::MemberEntry& e : m.members)
        if (e.id != m.id && e.id != m.hostId)
            dial(Endpoint{e.ipv4, e.port}, Link{LinkRole::Mesh, 0, e.id, {}, std::nullopt});
    // The handler hears of our own player, then the host, then the completed connect; the other
    // members follow as their HelloAcks arrive.
    createPlayer(m.id, ownContext);
    createPlayer(m.hostId, nullptr);
    finishConnect(S_OK);
}

// A joiner introducing itself to a member: admitted only under the id and
// from the address the host announced.
void Peer::Impl::onHello(ENetPeer* peer, Link& link, const Message& m)
{
    Message ack;
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto a = announced.find(m.id);
        const bool fits = inSession && m.instance == session.guidInstance && !players.count(m.id);
        // The Hello and the host's announcement travel on different connections, so either can
        // come first; an early Hello waits in the link until admitHeldHellos finds it.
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
        players[m.id] = remoteMember(m, peer);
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

void Peer::Impl::admitHeldHellos(PlayerId id)
{
    for (auto& [peer, link] : links) {
        if (link.heldHello && link.heldHello->id == id) {
            // A copy, because onHello resets heldHello and still reads the message afterwards. The
            // loop returns right after the call, which can drop the very peer it stands on.
            const Message hello = *link.heldHello;
            onHello(peer, link, hello);
            return;
        }
    }
}

void Peer::Impl::onHelloAck(ENetPeer* peer, Link& link, const Message& m)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The id must be the one the host listed for this address, and not yet a member.
        if (m.id != link.expected || players.count(m.id) || !inSession) {
            ++stats.droppedMessages;
            lock.unlock();
            return drop(peer);
        }
        players[m.id] = remoteMember(m, peer);
    }
    link.member = m.id;
    createPlayer(m.id, nullptr);
}

} // namespace platform::peer
