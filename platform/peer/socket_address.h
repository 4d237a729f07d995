// IPv4 addresses between the transport's Address objects, text and sockets.
#pragma once

#include "platform/peer/address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::peer {

struct Endpoint {
    std::uint32_t ipv4 = 0; // network byte order
    std::uint16_t port = 0; // host byte order
    bool operator==(const Endpoint& o) const { return ipv4 == o.ipv4 && port == o.port; }
};

// Dotted IPv4 text, or "any" for every local address. Names are not looked
// up: that would block the caller on the network.
std::optional<std::uint32_t> ParseIpv4(const std::string& text);
std::string Ipv4Text(std::uint32_t ipv4);

// "hostname" and "port" of an address; the port defaults when absent.
// Fails for a missing or unparsable host name.
std::optional<Endpoint> EndpointOf(const Address& address, std::uint32_t defaultPort);
// An address with the service provider, "hostname" and "port".
Address AddressOf(const Endpoint& endpoint);

// Broadcast addresses of the local IPv4 networks that a socket bound to
// bindIp can reach: every network for INADDR_ANY, else the one of bindIp.
std::vector<std::uint32_t> BroadcastAddresses(std::uint32_t bindIp);
// The local IPv4 addresses a socket bound to bindIp answers on.
std::vector<std::uint32_t> LocalAddresses(std::uint32_t bindIp);

} // namespace platform::peer
