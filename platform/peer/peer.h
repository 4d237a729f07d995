// The peer object: one member of a peer-to-peer session over ENet.
//
// Threads. Every call may be made from any thread and returns without
// waiting on the network; socket work happens on the object's worker thread.
// The message handler and channel events run on that worker thread, never
// with one of the object's locks held, so they may call back into the
// object. Close waits for the worker, so it must not be called while holding
// a lock the handler takes, and not from the handler itself
// (DPNERR_NOTALLOWED). No handler or channel event runs after Close returns.
//
// Session. The host accepts joiners on its device port, gives each an id in
// order of joining and tells it the other members, to which the joiner then
// connects: every member is connected to every other and sends its state
// to all. When the host goes, every remaining member takes the member that
// joined earliest (the lowest id) as the new host without further talk, and
// the new host also listens on the host port for later searches and joins.
// Data is attributed to the connection it arrives on, never to a field
// inside it.
#pragma once

#include "platform/peer/address.h"
#include "platform/peer/channel.h"
#include "platform/peer/peer_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::peer {

// Returns S_OK unless a message says otherwise (NAT resolver queries).
using MessageHandler = std::function<HRESULT(MessageId id, void* message)>;

struct PeerStatistics {
    // Datagrams marked as ours but malformed, foreign or of another version.
    std::uint64_t droppedDatagrams = 0;
    // Session messages refused: malformed, out of place, or from a connection
    // that is not an admitted member.
    std::uint64_t droppedMessages = 0;
    // Sends whose time-out passed before they could go out.
    std::uint64_t expiredSends = 0;
    // Connections that gave their transport slot back without completing a
    // join: after 5 s, or to keep a slot free for another.
    std::uint64_t abandonedConnections = 0;
};

class Peer final : public ChannelCarrier {
  public:
    // localAddress: the dotted IPv4 address to bind, or "any" for all. A
    // socket bound to one address does not hear broadcast searches.
    explicit Peer(std::string localAddress);
    ~Peer() override;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Starts the worker. flags: DPNINITIALIZE_DISABLEPARAMVAL or 0.
    HRESULT Initialize(MessageHandler handler, std::uint32_t flags);
    // Hosts a session on the device address's "port". desc: size 72, the
    // application GUID, flags, maximum players (at most 50), session name, no
    // password. DPNERR_PORTINUSE when the port is taken. The local player's
    // DPN_MSGID_CREATE_PLAYER follows on the worker.
    HRESULT Host(const ApplicationDesc& desc, const Address& device, void* playerContext = nullptr,
                 std::uint32_t flags = 0);
    // Searches for hosts: at host's "hostname" and "port" (7463 when absent),
    // or with no host (or no "hostname") on the broadcast address of each
    // local network the device can reach. enumCount 0xFFFFFFFF runs until
    // cancelled; 0 for retryIntervalMs / timeOutMs takes 1000 / 1500 ms.
    // Answers arrive as DPN_MSGID_ENUM_HOSTS_RESPONSE, one per answer (the
    // same session answers every query); the end as
    // DPN_MSGID_ASYNC_OP_COMPLETE. Returns DPNSUCCESS_PENDING.
    HRESULT EnumHosts(const ApplicationDesc& desc, const Address* host, const Address& device,
                      const void* userData, std::uint32_t userDataSize, std::uint32_t enumCount,
                      std::uint32_t retryIntervalMs, std::uint32_t timeOutMs, void* userContext,
                      AsyncHandle* handle, std::uint32_t flags);
    // A handle, or 0 with DPNCANCEL_ALL_OPERATIONS / DPNCANCEL_ENUM /
    // DPNCANCEL_CONNECT.
    HRESULT CancelAsyncOperation(AsyncHandle handle, std::uint32_t flags);
    // Joins the session at host ("hostname", "port" 7463 when absent); a
    // non-null guidInstance in desc must match the session's. The outcome
    // arrives as DPN_MSGID_CONNECT_COMPLETE after the players' CREATE_PLAYER
    // messages. Returns DPNSUCCESS_PENDING.
    HRESULT Connect(const ApplicationDesc& desc, const Address& host, const Address& device,
                    const void* userData, std::uint32_t userDataSize, void* playerContext, void* asyncContext,
                    AsyncHandle* handle, std::uint32_t flags);
    // Leaves the session with a goodbye to every member, stops the worker and
    // frees the sockets. Initialize may be called again afterwards.
    HRESULT Close(std::uint32_t flags = 0);

    // to: a player, or DPNID_ALL_PLAYERS_GROUP for all. At most 1200 bytes.
    // DPNSEND_GUARANTEED: reliable and in order; otherwise unsequenced and
    // unreliable, dropped when not sent within timeoutMs (0 = no limit).
    // Without DPNSEND_NOLOOPBACK a send to all reaches this member too.
    HRESULT SendTo(PlayerId to, const void* data, std::uint32_t size, std::uint32_t timeoutMs, void* context,
                   AsyncHandle* handle, std::uint32_t flags);
    // info: size 24, a name of at most 64 UTF-16 units, at most 48 bytes of
    // data. During a session every member receives DPN_MSGID_PEER_INFO.
    HRESULT SetPeerInfo(const PlayerInfo& info, std::uint32_t flags);
    // *size in: the caller's room, out: what the information needs;
    // DPNERR_BUFFERTOOSMALL when info is null or the room too small.
    HRESULT GetPeerInfo(PlayerId id, PlayerInfo* info, std::uint32_t* size, std::uint32_t flags) const;
    // The member's "hostname" and "port" as this member reaches it.
    HRESULT GetPeerAddress(PlayerId id, Address* address, std::uint32_t flags) const;
    // The context the handler returned in the player's CREATE_PLAYER.
    HRESULT GetPlayerContext(PlayerId id, void** context, std::uint32_t flags) const;
    // Messages (and their bytes) not yet sent towards a player.
    HRESULT GetSendQueueInfo(PlayerId id, std::uint32_t* messages, std::uint32_t* bytes,
                             std::uint32_t flags) const;

    PeerStatistics statistics() const;

    // Channels beside the session's own (channel 0 is refused here).
    PlayerId localPlayer() const override;
    PlayerId hostPlayer() const override;
    std::vector<PlayerId> members() const override;
    bool sendOnChannel(std::uint8_t channel, PlayerId to, const std::uint8_t* data, std::size_t size,
                       bool reliable) override;
    void setChannelEvents(std::uint8_t channel, ChannelEvents events) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::peer
