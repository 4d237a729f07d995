// The NAT resolver: tells a querying peer the address its datagrams come
// from. Each query carries a user string; the message handler sees it as
// DPN_MSGID_NAT_RESOLVER_QUERY and answers S_OK to serve the query, anything
// else to refuse it. The handler runs on the resolver's worker thread.
#pragma once

#include "platform/peer/address.h"
#include "platform/peer/peer.h"
#include "platform/peer/peer_types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::peer {

class NatResolver {
  public:
    // localAddress: dotted IPv4 or "any"; port: where queries are heard.
    explicit NatResolver(std::string localAddress, std::uint16_t port = kNatResolverPort);
    ~NatResolver();
    NatResolver(const NatResolver&) = delete;
    NatResolver& operator=(const NatResolver&) = delete;

    HRESULT Initialize(MessageHandler handler, std::uint32_t flags);
    // No devices: the local address given at construction.
    // DPNERR_PORTINUSE when the port is taken.
    HRESULT Start(const Address* devices, std::uint32_t deviceCount, std::uint32_t flags);
    // *count in: room in addresses, out: the number of addresses;
    // DPNERR_BUFFERTOOSMALL when addresses is null or the room too small.
    HRESULT GetAddresses(Address* addresses, std::uint32_t* count, std::uint32_t flags) const;
    // Stops the worker; no handler call runs after it returns.
    HRESULT Close(std::uint32_t flags = 0);

    std::uint64_t refusedQueries() const;
    std::uint64_t droppedDatagrams() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Asks the resolver at "hostname"/"port" for the public address of a socket
// bound to localAddress (any port). Blocks for at most timeoutMs. S_OK with
// *publicAddress filled; DPNERR_NOTALLOWED when refused; DPNERR_TIMEDOUT
// without an answer.
HRESULT QueryNatResolver(const std::string& localAddress, const Address& resolver,
                         const std::u16string& userString, std::uint32_t timeoutMs, Address* publicAddress);

} // namespace platform::peer
