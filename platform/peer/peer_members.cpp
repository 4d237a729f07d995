/*
 * Keeps the member list in step with departures and loss of the host, and reports changes to the
 * application's handler and the channels. The methods change shared state under mutex and release
 * it before calling the handler, because a handler that calls back in would block on the same
 * non-recursive lock. When the departing member was the host, removeMember goes on to migrate,
 * which picks a new host or ends the session through terminate.
 */
#include "platform/peer/peer_impl.h"

namespace platform::peer {

HRESULT Peer::Impl::deliver(MessageId id, void* message)
{
    try {
        return handler ? handler(id, message) : S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

std::vector<ChannelEvents> Peer::Impl::allChannels()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<ChannelEvents> all;
    for (const auto& entry : channels)
        all.push_back(entry.second);
    return all;
}

void Peer::Impl::dropMessage()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++stats.droppedMessages;
}

void Peer::Impl::createPlayer(PlayerId id, void* context)
{
    MsgCreatePlayer msg{id, context};
    deliver(DPN_MSGID_CREATE_PLAYER, &msg);
    bool remote;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = players.find(id);
        // The lock was free during the handler call, so the player is looked up again and may be
        // gone; then its context is dropped and no channel hears of it.
        if (it == players.end())
            return;
        it->second.context = msg.playerContext;
        remote = id != localId;
    }
    if (remote)
        announceToChannels(&ChannelEvents::memberJoined, id);
}

void Peer::Impl::removeMember(PlayerId id, std::uint32_t reason)
{
    MsgDestroyPlayer msg{id, nullptr, reason};
    bool wasHost;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = players.find(id);
        if (it == players.end())
            return;
        msg.playerContext = it->second.context;
        // Erased before the callbacks, so migrate cannot choose the departed member as host.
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
void Peer::Impl::migrate()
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
        // Ids are handed out in rising order, so the lowest is the earliest joiner: with 2, 3 and
        // 5 left, 2 becomes host and, on that machine, nextId becomes at least 6, so a new joiner
        // cannot share an id with a member.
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

void Peer::Impl::terminate(HRESULT result)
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
    // With the links gone, onDisconnected ignores the events these disconnects cause, and no
    // member is reported as destroyed twice.
    links.clear();
    for (auto& [id, context] : gone) {
        MsgDestroyPlayer msg{id, context, DPNDESTROYPLAYERREASON_SESSIONTERMINATED};
        deliver(DPN_MSGID_DESTROY_PLAYER, &msg);
        announceToChannels(&ChannelEvents::memberLeft, id);
    }
    MsgTerminateSession msg{result};
    deliver(DPN_MSGID_TERMINATE_SESSION, &msg);
}

void Peer::Impl::finishConnect(HRESULT result)
{
    if (!connect)
        return;
    PendingConnect pc = *connect;
    // Cleared before the handler runs, so the attempt completes once: a second call for it finds
    // no connect and returns.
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

// A member that introduced itself with m on this connection.
Member Peer::Impl::remoteMember(const Message& m, ENetPeer* peer) const
{
    Member member;
    member.info.infoFlags = DPNINFO_NAME | DPNINFO_DATA;
    member.info.name = m.name;
    member.info.data = m.data;
    // The address seen on the connection, which onJoinRequest passes on to later joiners so they
    // can dial this member.
    member.address = endpointOf(peer->address);
    member.link = peer;
    return member;
}

// This computer as a member (mutex held).
Member Peer::Impl::localMember(const Endpoint& address, void* context) const
{
    Member self;
    self.info = localInfo;
    self.address = address;
    self.context = context;
    return self;
}

} // namespace platform::peer
