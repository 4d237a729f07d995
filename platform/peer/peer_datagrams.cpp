/*
 * Finds sessions with connectionless datagrams that share the ENet socket with session traffic.
 * onDatagram sorts what arrives: a query is answered from the session state when this member
 * hosts, and an answer goes to the handler if it carries the running search's nonce. searchTimer
 * sends the queries and ends the search once the last one has had its time-out. The search itself
 * belongs to the worker; activeEnum and the session fields are shared and read under mutex.
 */
#include "platform/peer/peer_impl.h"

namespace platform::peer {

int Peer::Impl::onDatagram(ENetHost* host)
{
    wire::Datagram d;
    switch (wire::ParseDatagram(host->receivedData, host->receivedDataLength, d)) {
    // Returning 0 leaves the datagram to ENet. It may be a connection request, so a slot is freed
    // before ENet looks for one; 1 tells ENet the datagram is used up.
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

void Peer::Impl::answerSearch(ENetHost* host, const Endpoint& from, std::uint32_t nonce)
{
    wire::Datagram answer;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The answer is filled under the lock and sent after it, so callers don't wait on the
        // socket.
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

void Peer::Impl::sendDatagram(ENetHost* host, const Endpoint& to, const wire::Datagram& d)
{
    std::vector<std::uint8_t> bytes = wire::EncodeDatagram(d);
    const ENetAddress a = enetAddress(to);
    ENetBuffer buffer;
    buffer.data = bytes.data();
    buffer.dataLength = bytes.size();
    enet_socket_send(host->socket, &a, &buffer, 1);
}

void Peer::Impl::onSearchAnswer(const Endpoint& from, const wire::Datagram& d)
{
    if (!search || d.nonce != search->nonce)
        return; // the answer to an earlier search
    Endpoint local;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The handle in activeEnum decides whether the search still counts; once it differs,
        // answers are dropped although search is still set.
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
    // The message points at locals, so its pointers hold only until deliver returns.
    MsgEnumHostsResponse msg{&sender, &deviceAddress, &desc, static_cast<std::uint32_t>(latency.count()),
                             search->userContext};
    deliver(DPN_MSGID_ENUM_HOSTS_RESPONSE, &msg);
}

// The next query of a running search, or its end.
void Peer::Impl::searchTimer(Clock::time_point now)
{
    if (!search || !device)
        return;
    if (search->remaining > 0 && now >= search->nextSend) {
        wire::Datagram query;
        query.kind = wire::DatagramKind::EnumQuery;
        query.nonce = search->nonce;
        for (const Endpoint& target : search->targets)
            sendDatagram(device.get(), target, query);
        // 0xFFFFFFFF is never counted down. With 5 queries, retry 1000 ms and timeout 1500 ms, the
        // last query goes out at 4000 ms at the earliest and the search ends from 5500 ms.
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

void Peer::Impl::endSearch(HRESULT result)
{
    if (!search)
        return;
    // Copied before the reset destroys the search, which is gone by the time the handler runs.
    MsgAsyncOpComplete msg{search->handle, search->userContext, result};
    search.reset();
    deliver(DPN_MSGID_ASYNC_OP_COMPLETE, &msg);
}

} // namespace platform::peer
