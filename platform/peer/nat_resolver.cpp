/*
 * Runs both ends of a small UDP exchange in which a peer learns the address its datagrams arrive
 * from. On the serving side Initialize stores the handler, Start binds the socket and starts the
 * worker, and the worker hands what it receives to onDatagram, which asks the handler and replies
 * to the sender. QueryNatResolver is the asking side and needs no NatResolver object: it sends one
 * query and waits for the matching reply. A mutex guards the counters and the start state, which
 * callers reach from other threads.
 */
#include "platform/peer/nat_resolver.h"

#include "platform/peer/socket_address.h"
#include "platform/peer/unique_fd.h"
#include "platform/peer/wire_format.h"
#include "platform/peer/worker.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>

namespace platform::peer {
namespace {

// ip goes into the socket address as it is, so it must already be in network byte order, while
// port is in host order. Port 0 lets the system pick a free one. out changes only on success.
HRESULT bindUdp(std::uint32_t ip, std::uint16_t port, UniqueFd& out)
{
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return E_FAIL;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip;
    a.sin_port = htons(port);
    // The error code is picked before fd is destroyed, so errno is still the one bind set.
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        return errno == EADDRINUSE ? DPNERR_PORTINUSE : DPNERR_INVALIDDEVICEADDRESS;
    out = std::move(fd);
    return S_OK;
}

void sendTo(int fd, const Endpoint& to, const wire::Datagram& d)
{
    const std::vector<std::uint8_t> bytes = wire::EncodeDatagram(d);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = to.ipv4;
    a.sin_port = htons(to.port);
    // The result is not looked at, so a failed send looks like a lost datagram; QueryNatResolver
    // then runs into its timeout.
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

// One datagram, or false when none is waiting.
bool receiveFrom(int fd, std::vector<std::uint8_t>& buffer, Endpoint& from)
{
    // Grown again on each call because the last one shrank it to its datagram. The extra byte
    // makes an oversized datagram come out longer than kMaxMessageSize instead of cut to a size
    // that looks allowed.
    buffer.resize(wire::kMaxMessageSize + 1);
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&a), &length);
    if (n < 0)
        return false;
    buffer.resize(static_cast<std::size_t>(n));
    from = {a.sin_addr.s_addr, ntohs(a.sin_port)};
    return true;
}

} // namespace

struct NatResolver::Impl {
    Impl(std::string local, std::uint16_t p) : localAddress(std::move(local)), port(p) {}

    const std::string localAddress;
    const std::uint16_t port;
    mutable std::mutex mutex;
    // Set before the worker can start, so onDatagram reads it without the mutex.
    MessageHandler handler;
    bool initialized = false, started = false;
    std::uint32_t bindIp = 0;
    UniqueFd socket;
    std::uint64_t refused = 0, dropped = 0;
    Worker worker; // last: it stops before the rest goes

    void run()
    {
        std::vector<std::uint8_t> buffer;
        for (;;) {
            pollfd fds[2] = {{worker.wakeFd(), POLLIN, 0}, {socket.get(), POLLIN, 0}};
            // The wait has no time limit, so wakeFd is what lets a stop request end it on a quiet
            // socket.
            poll(fds, 2, -1);
            if (fds[0].revents & POLLIN)
                worker.drainWakeups();
            if (worker.stopRequested())
                return;
            Endpoint from;
            while (receiveFrom(socket.get(), buffer, from))
                onDatagram(buffer, from);
        }
    }

    void onDatagram(const std::vector<std::uint8_t>& bytes, const Endpoint& from)
    {
        wire::Datagram query;
        // Anything but a query is counted and gets no reply, so two resolvers cannot keep
        // answering each other.
        if (wire::ParseDatagram(bytes.data(), bytes.size(), query) != wire::Check::Accepted ||
            query.kind != wire::DatagramKind::NatQuery) {
            std::lock_guard<std::mutex> lock(mutex);
            ++dropped;
            return;
        }
        const Address sender = AddressOf(from);
        const std::u16string userString = query.text; // terminated by c_str()
        MsgNatResolverQuery msg{&sender, userString.c_str()};
        // Refusal is the default: with no handler, or one that throws, E_FAIL stands and the
        // sender gets NatRefused. msg points at locals, so it is valid only during the handler
        // call.
        HRESULT verdict = E_FAIL;
        try {
            verdict = handler ? handler(DPN_MSGID_NAT_RESOLVER_QUERY, &msg) : E_FAIL;
        } catch (...) {
        }
        wire::Datagram answer;
        answer.nonce = query.nonce;
        if (verdict == S_OK) {
            answer.kind = wire::DatagramKind::NatAnswer;
            // This is the address seen on arrival, not the one the peer bound. A peer on port 2302
            // whose router sends from port 40000 is told 40000.
            answer.ipv4 = from.ipv4;
            answer.port = from.port;
        } else {
            answer.kind = wire::DatagramKind::NatRefused;
            std::lock_guard<std::mutex> lock(mutex);
            ++refused;
        }
        sendTo(socket.get(), from, answer);
    }
};

NatResolver::NatResolver(std::string localAddress, std::uint16_t port)
    : impl_(std::make_unique<Impl>(std::move(localAddress), port))
{
}

NatResolver::~NatResolver()
{
    Close();
}

HRESULT NatResolver::Initialize(MessageHandler handler, std::uint32_t flags)
{
    if (flags & ~DPNINITIALIZE_DISABLEPARAMVAL)
        return DPNERR_INVALIDFLAGS;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->initialized)
        return DPNERR_ALREADYINITIALIZED;
    const auto ip = ParseIpv4(impl_->localAddress);
    if (!ip)
        return DPNERR_INVALIDDEVICEADDRESS;
    impl_->bindIp = *ip;
    impl_->handler = std::move(handler);
    impl_->initialized = true;
    return S_OK;
}

HRESULT NatResolver::Start(const Address* devices, std::uint32_t deviceCount, std::uint32_t flags)
{
    Impl& d = *impl_;
    if (flags || (deviceCount && !devices) || deviceCount > 1)
        return DPNERR_INVALIDPARAM; // one socket serves one device
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.initialized)
        return DPNERR_UNINITIALIZED;
    if (d.started)
        return DPNERR_ALREADYINITIALIZED;
    std::uint32_t ip = d.bindIp;
    std::uint16_t port = d.port;
    if (deviceCount) {
        const auto e = EndpointOf(devices[0], d.port);
        if (!e)
            return DPNERR_INVALIDDEVICEADDRESS;
        ip = e->ipv4;
        port = e->port;
    }
    // State changes only after the bind works, so a failed Start can be tried again.
    if (const HRESULT hr = bindUdp(ip, port, d.socket); Failed(hr))
        return hr;
    // GetAddresses works from bindIp, so it has to follow the device chosen here.
    d.bindIp = ip;
    d.started = true;
    d.worker.start([&d] { d.run(); });
    return S_OK;
}

HRESULT NatResolver::GetAddresses(Address* addresses, std::uint32_t* count, std::uint32_t) const
{
    if (!count)
        return E_POINTER;
    const Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.started)
        return DPNERR_UNINITIALIZED;
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // The port is read back from the socket because a device may have named another one than
    // d.port.
    getsockname(d.socket.get(), reinterpret_cast<sockaddr*>(&a), &length);
    const std::vector<std::uint32_t> ips = LocalAddresses(d.bindIp);
    const auto n = static_cast<std::uint32_t>(ips.size());
    if (!addresses || *count < n) {
        *count = n;
        return DPNERR_BUFFERTOOSMALL;
    }
    *count = n;
    for (std::uint32_t i = 0; i < n; ++i)
        addresses[i] = AddressOf({ips[i], ntohs(a.sin_port)});
    return S_OK;
}

HRESULT NatResolver::Close(std::uint32_t)
{
    Impl& d = *impl_;
    return d.worker.stopFor(d.mutex, d.initialized, [&d] {
        // The two counters are left as they are, so they go on counting after a later Initialize
        // and Start.
        d.socket.reset();
        d.handler = nullptr;
        d.initialized = d.started = false;
    });
}

std::uint64_t NatResolver::refusedQueries() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->refused;
}

std::uint64_t NatResolver::droppedDatagrams() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->dropped;
}

HRESULT QueryNatResolver(const std::string& localAddress, const Address& resolver,
                         const std::u16string& userString, std::uint32_t timeoutMs, Address* publicAddress)
{
    if (!publicAddress || userString.size() > wire::kMaxUserStringChars)
        return DPNERR_INVALIDPARAM;
    const auto ip = ParseIpv4(localAddress);
    const auto target = EndpointOf(resolver, kNatResolverPort);
    if (!ip)
        return DPNERR_INVALIDDEVICEADDRESS;
    if (!target)
        return DPNERR_INVALIDHOSTADDRESS;
    UniqueFd fd;
    if (const HRESULT hr = bindUdp(*ip, 0, fd); Failed(hr))
        return hr;
    wire::Datagram query;
    query.kind = wire::DatagramKind::NatQuery;
    query.nonce = std::random_device{}();
    query.text = userString;
    sendTo(fd.get(), *target, query);
    // The deadline is fixed once, so stray datagrams cannot stretch the wait: with timeoutMs 500,
    // one that arrives after 200 ms leaves 300 ms. steady_clock ignores changes to the system
    // time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> buffer;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return DPNERR_TIMEDOUT;
        pollfd p{fd.get(), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
        Endpoint from;
        wire::Datagram answer;
        while (receiveFrom(fd.get(), buffer, from)) {
            // A reply counts only if it comes from the resolver that was asked and repeats this
            // query's nonce; others are passed over and the wait goes on.
            if (!(from == *target) ||
                wire::ParseDatagram(buffer.data(), buffer.size(), answer) != wire::Check::Accepted ||
                answer.nonce != query.nonce)
                continue;
            if (answer.kind == wire::DatagramKind::NatRefused)
                return DPNERR_NOTALLOWED;
            if (answer.kind == wire::DatagramKind::NatAnswer) {
                *publicAddress = AddressOf({answer.ipv4, answer.port});
                return S_OK;
            }
        }
    }
}

} // namespace platform::peer
