/*
 * Drives a peer from one thread: each pass of run executes queued commands, sends queued messages,
 * lets ENet work both sockets, checks deadlines, publishes queue lengths and then sleeps in poll.
 * Queued sends, members and statistics are shared under mutex, while links and the ENet hosts are
 * used here without it. A stop request ends the loop after the current commands, and shutdown then
 * disconnects the members before it releases the hosts.
 */
#include "platform/peer/peer_impl.h"

#include <poll.h>

namespace platform::peer {

namespace {

// ENet's intercept callback carries no user pointer, so run leaves its object here; where it is
// null, interceptDatagram returns 0 and ENet handles the datagram itself.
thread_local Peer::Impl* t_servicing = nullptr;

} // namespace

int ENET_CALLBACK interceptDatagram(ENetHost* host, ENetEvent*)
{
    return t_servicing ? t_servicing->onDatagram(host) : 0;
}

void Peer::Impl::flushSends()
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
        // enet_peer_send takes a reference for each peer that queues the packet, so a count of
        // zero means no peer took it and it must be freed here.
        if (packet->referenceCount == 0)
            enet_packet_destroy(packet);
    }
    if (expired) {
        std::lock_guard<std::mutex> lock(mutex);
        stats.expiredSends += expired;
    }
}

void Peer::Impl::service(ENetHost* host)
{
    ENetEvent ev;
    while (host && enet_host_service(host, &ev, 0) > 0)
        onEvent(ev);
}

void Peer::Impl::timers()
{
    const auto now = Clock::now();
    if (connect && now > connect->deadline)
        finishConnect(DPNERR_TIMEDOUT);
    expireLinks(now);
    for (auto it = announced.begin(); it != announced.end();)
        it = now - it->second.second > kAnnouncementLife ? announced.erase(it) : std::next(it);
    searchTimer(now);
}

void Peer::Impl::publishQueues()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : players)
        if (entry.second.link)
            entry.second.queued =
                static_cast<std::uint32_t>(enet_list_size(&entry.second.link->outgoingCommands));
}

void Peer::Impl::waitForWork()
{
    pollfd fds[3] = {{worker.wakeFd(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    for (ENetHost* h : {device.get(), listen.get()})
        if (h)
            fds[count++] = {h->socket, POLLIN, 0};
    // An open socket limits the sleep so that ENet's resends and the deadlines in timers get their
    // turn; without one, the thread sleeps until a wakeup.
    poll(fds, count, count > 1 ? kServiceIntervalMs : -1);
    if (fds[0].revents & POLLIN)
        worker.drainWakeups();
}

void Peer::Impl::run()
{
    t_servicing = this;
    for (;;) {
        std::deque<Worker::Command> batch;
        const bool stop = worker.takeCommands(batch);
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
    // From here onEvent discards packets and onDisconnected only erases the link, so the wait
    // below ends once the links are gone or kCloseGrace has passed.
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
    // The links are keyed by peers that live in the hosts' memory, so they go first.
    links.clear();
    search.reset();
    connect.reset();
    announced.clear();
    listen.reset();
    device.reset();
    nextId = kFirstPlayerId;
    closing = false;
}

} // namespace platform::peer
