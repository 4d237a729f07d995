/*
 * Turns a peer's public calls into work for one worker thread. Under a shared mutex a call checks
 * the state, records what it has begun, then posts a command or queues a send, so that searching,
 * dialling and player messages happen on the worker. Initialize comes first, then EnumHosts if
 * hosts are to be found, then Host or Connect; sending needs a running session, and Close leads
 * back to the state before Initialize. Since the session and the active handles are recorded
 * before the worker acts, a conflicting second call is refused at once.
 */
#include "platform/peer/peer_impl.h"

#include <random>

namespace platform::peer {

namespace {

Guid randomGuid()
{
    // Four 32-bit draws give the 16 bytes of a GUID. Host takes a new one for each session as its
    // instance id.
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
    // The port stays 32 bits wide until its range is checked; 65537 would otherwise become port 1
    // when narrowed to 16 bits.
    const std::uint32_t port = device.dword(DPNA_KEY_PORT).value_or(defaultPort);
    if (port == 0 || port > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}
std::uint32_t infoSize(const PlayerInfo& info)
{
    // The name counts as UTF-16 with its NUL: 3 characters and 10 data bytes give kPlayerInfoSize
    // + 8 + 10.
    return static_cast<std::uint32_t>(kPlayerInfoSize + (info.name.size() + 1) * 2 + info.data.size());
}
} // namespace

// What hosting and joining both ask first (mutex held): ready, in no
// session, no flags, our application.
HRESULT Peer::Impl::checkSessionStart(const ApplicationDesc& desc, std::uint32_t flags) const
{
    if (!initialized)
        return DPNERR_UNINITIALIZED;
    // activeConnect counts too: while a join is pending, a second Connect or Host is refused.
    if (inSession || activeConnect)
        return DPNERR_ALREADYCONNECTED;
    if (flags)
        return DPNERR_INVALIDFLAGS;
    return checkDesc(desc);
}

void Peer::Impl::post(std::function<void()> command)
{
    worker.post(std::move(command));
}

// Under mutex: a device socket on the device's "port" (defaultPort when it
// has none), reusing the bound one when the port matches or a session holds
// it. *chosen: the port.
HRESULT Peer::Impl::ensureDevice(const Address& device, std::uint32_t defaultPort, std::uint16_t* chosen)
{
    const auto wanted = devicePort(device, defaultPort);
    if (!wanted)
        return DPNERR_INVALIDDEVICEADDRESS;
    const std::uint16_t port = *wanted;
    if (chosen)
        *chosen = port;
    // Another port can replace the socket only outside a session, so an enumeration started during
    // one does not take away the socket it runs on.
    if (bound && (boundPort == port || inSession))
        return S_OK;
    HostPtr h;
    if (const HRESULT hr = bindHost(bindIp, port, h); Failed(hr))
        return hr;
    bound = true;
    boundPort = port;
    ENetHost* raw = h.release();
    // std::function needs a copyable callable and HostPtr can only be moved, so the lambda carries
    // the raw pointer and wraps it again on the worker.
    post([this, raw] { install(HostPtr(raw)); });
    return S_OK;
}

// Under mutex, once the worker has stopped: back to before Initialize.
void Peer::Impl::forgetAll()
{
    sends.clear();
    resetSession();
    bound = false;
    boundPort = 0;
    handler = nullptr;
    initialized = false;
}

void Peer::Impl::queueSend(PlayerId to, const Message& m, enet_uint8 channel, std::uint32_t timeoutMs)
{
    // The caller holds the mutex. The message is encoded here, so m need not outlive the call.
    // timeoutMs 0 means no expiry: the flag before the deadline is then false, as a deadline of
    // now would pass at once.
    sends.push_back(Send{to, wire::EncodeMessage(m), channel, timeoutMs != 0,
                         Clock::now() + std::chrono::milliseconds(timeoutMs)});
    worker.wake();
}

// Drops the members and any pending operation but leaves the bound socket and localInfo alone. In
// the id and handle fields 0 means none. The caller holds the mutex.
void Peer::Impl::resetSession()
{
    players.clear();
    localId = hostId = 0;
    inSession = hosting = false;
    session = ApplicationDesc{};
    activeEnum = activeConnect = 0;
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
    d.initialized = true;
    d.worker.start([&d] { d.run(); });
    return S_OK;
}

HRESULT Peer::Close(std::uint32_t)
{
    Impl& d = *impl_;
    return d.worker.stopFor(d.mutex, d.initialized, [&d] { d.forgetAll(); });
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
    std::uint16_t port = 0;
    // The socket is bound before any session field changes, so a port that is taken leaves the
    // peer free to call Host again.
    if (const HRESULT hr = d.ensureDevice(device, kHostPort, &port); Failed(hr))
        return hr;
    d.session = desc;
    d.session.guidInstance = randomGuid();
    // A limit of 0 asks for the largest session allowed.
    if (d.session.maxPlayers == 0)
        d.session.maxPlayers = kMaxPlayers;
    d.localId = d.hostId = kFirstPlayerId;
    d.inSession = d.hosting = true;
    // The local player is recorded before Host returns, so localPlayer and SendTo work at once,
    // while createPlayer follows on the worker. nextId then starts one past the host's own id.
    d.players[d.localId] = d.localMember({d.bindIp, port}, playerContext);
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
    // A host name gives a single target. Without one the search goes to the broadcast addresses
    // for bindIp, on the port that host names or else kHostPort.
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
    if (const HRESULT hr = d.ensureDevice(device, kDevicePort); Failed(hr))
        return hr;
    s.handle = d.nextHandle++;
    s.userContext = userContext;
    s.nonce = std::random_device{}();
    s.remaining = enumCount ? enumCount : kDefaultEnumCount;
    s.retry = std::chrono::milliseconds(retryIntervalMs ? retryIntervalMs : kDefaultRetryMs);
    s.timeout = std::chrono::milliseconds(timeOutMs ? timeOutMs : kDefaultEnumTimeoutMs);
    s.nextSend = Clock::now();
    // Set here and not on the worker, so that a second EnumHosts is refused even before the search
    // has begun. The caller's handle is also filled before the post, so no message about this
    // search can come first.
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
    // activeEnum is tested first because 0 means no operation; without that, handle 0 would match
    // an idle activeEnum. With activeEnum 5 and activeConnect 6, handle 6 and no flags ends just
    // the join.
    const bool enumeration = d.activeEnum && (all || (flags & DPNCANCEL_ENUM) || handle == d.activeEnum);
    const bool connecting =
        d.activeConnect && (all || (flags & DPNCANCEL_CONNECT) || handle == d.activeConnect);
    // A handle whose operation is already over is an error, while flags alone succeed even with
    // nothing to cancel.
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
    if (const HRESULT hr = d.ensureDevice(device, kDevicePort); Failed(hr))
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
        // The handshake time runs from when the worker takes up the command, not from the call to
        // Connect.
        d.connect->deadline = Clock::now() + kHandshakeTime;
        d.connect->peer = d.dial(pc.host, Link{LinkRole::Joining, 0, 0, {}, std::nullopt});
        // Without a peer no attempt is under way, so the join ends now instead of at its deadline.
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
    // Tested ahead of both branches, so a full queue also refuses a send to oneself, which would
    // not enter it.
    if (d.sends.size() >= kMaxQueuedSends)
        return E_OUTOFMEMORY;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (to != d.localId) {
        Message m;
        m.type = MessageType::Data;
        m.data.assign(bytes, bytes + size);
        const bool guaranteed = flags & DPNSEND_GUARANTEED;
        // A guaranteed send gets no expiry, whatever timeoutMs says.
        d.queueSend(to, m, guaranteed ? kReliableChannel : kStateChannel, guaranteed ? 0 : timeoutMs);
    }
    // Both branches can run: a send to all queues one message for the others and loops a copy back
    // unless DPNSEND_NOLOOPBACK is set. A send to one's own id takes only this path, and that flag
    // does not hold it back.
    if (to == d.localId || (to == DPNID_ALL_PLAYERS_GROUP && !(flags & DPNSEND_NOLOOPBACK))) {
        std::vector<std::uint8_t> copy(bytes, bytes + size);
        const PlayerId self = d.localId;
        d.post([&d, self, copy] {
            void* context = nullptr;
            {
                // The lock covers just the lookup and is gone before deliver, since Peer's methods
                // take this non-recursive mutex and a handler may call them. If the player has
                // left the session meanwhile, the message is dropped.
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
    // CancelAsyncOperation reads 0 as no handle, so a single send cannot be cancelled;
    // DPNCANCEL_SEND clears the whole queue.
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
    // The flags add up over calls: a name in one call and data in the next leave both bits set. A
    // field that is not flagged keeps its value.
    d.localInfo.infoFlags |= info.infoFlags & (DPNINFO_NAME | DPNINFO_DATA);
    if (!d.inSession)
        return S_OK;
    d.players[d.localId].info = d.localInfo;
    Message m;
    m.type = MessageType::PeerInfo;
    // Both fields go out even when only one has changed.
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
    return d.withPlayer(id, [&](const Member& member) {
        const std::uint32_t need = infoSize(member.info);
        // Worked out before *size is overwritten; afterwards the test would compare need with
        // itself and pass for any buffer.
        const bool room = info && *size >= need;
        *size = need;
        if (!room)
            return DPNERR_BUFFERTOOSMALL;
        *info = member.info;
        info->size = kPlayerInfoSize;
        info->infoFlags = DPNINFO_NAME | DPNINFO_DATA;
        info->playerFlags = (id == d.localId ? DPNPLAYER_LOCAL : 0) | (id == d.hostId ? DPNPLAYER_HOST : 0);
        return S_OK;
    });
}

HRESULT Peer::GetPeerAddress(PlayerId id, Address* address, std::uint32_t) const
{
    if (!address)
        return E_POINTER;
    return impl_->withPlayer(id, [address](const Member& member) {
        *address = AddressOf(member.address);
        return S_OK;
    });
}

HRESULT Peer::GetPlayerContext(PlayerId id, void** context, std::uint32_t) const
{
    if (!context)
        return E_POINTER;
    return impl_->withPlayer(id, [context](const Member& member) {
        *context = member.context;
        return S_OK;
    });
}

HRESULT Peer::GetSendQueueInfo(PlayerId id, std::uint32_t* messages, std::uint32_t* bytes,
                               std::uint32_t) const
{
    const Impl& d = *impl_;
    return d.withPlayer(id, [&](const Member& member) {
        // SendTo posts messages to oneself as commands and does not queue them, so there is no
        // queue to report.
        if (id == d.localId)
            return DPNERR_INVALIDPLAYER;
        std::uint32_t count = member.queued, total = 0;
        for (const Send& s : d.sends) {
            // Target 0 is everyone, so a broadcast counts for each player. With member.queued at
            // 2, a 100-byte broadcast and a 50-byte send to id, messages is 4 and bytes 150: the
            // byte total covers just what is still in sends.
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
    });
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
    // Channel 0 is the session's own, which SendTo serves.
    if (channel == 0 || !data || size == 0 || size > kMaxChannelPayload)
        return false;
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    // There is no loopback here, so the local id is refused, unlike in SendTo.
    if (!d.initialized || !d.inSession || to == d.localId || (to != 0 && !d.players.count(to)) ||
        d.sends.size() >= kMaxQueuedSends)
        return false;
    Message m;
    m.type = MessageType::Data;
    m.channel = channel;
    m.data.assign(data, data + size);
    // Unreliable data goes on kStreamChannel, apart from the unguaranteed messages SendTo puts on
    // kStateChannel. Neither kind expires here, as the timeout is 0.
    d.queueSend(to, m, reliable ? kReliableChannel : kStreamChannel, 0);
    return true;
}

void Peer::setChannelEvents(std::uint8_t channel, ChannelEvents events)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // One function is enough to stay attached. A new set replaces the old one whole, so functions
    // left empty are not carried over.
    if (!events.received && !events.memberJoined && !events.memberLeft && !events.hostChanged)
        impl_->channels.erase(channel);
    else
        impl_->channels[channel] = std::move(events);
}

} // namespace platform::peer
