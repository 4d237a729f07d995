/*
 * Converts IPv4 endpoints between text, Address objects and socket form, and lists the machine's
 * own and broadcast addresses. IPv4 values stay in network byte order throughout and ports in host
 * order. Both interface queries go through walkInterfaces, which filters the system's list and
 * lets a callable pick the value from each entry left.
 */
#include "platform/peer/socket_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform::peer {

std::optional<std::uint32_t> ParseIpv4(const std::string& text)
{
    if (text == "any")
        return htonl(INADDR_ANY);
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return a.s_addr;
}

std::string Ipv4Text(std::uint32_t ipv4)
{
    in_addr a{};
    a.s_addr = ipv4;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::optional<Endpoint> EndpointOf(const Address& address, std::uint32_t defaultPort)
{
    const auto host = address.string(DPNA_KEY_HOSTNAME);
    const auto port = address.dword(DPNA_KEY_PORT).value_or(defaultPort);
    // Checked before the cast to 16 bits, where 65536 would turn into 0.
    if (!host || port == 0 || port > 0xFFFF)
        return std::nullopt;
    const auto ip = ParseIpv4(Narrow(*host));
    // The wildcard address is fine to bind to but names no machine to connect to.
    if (!ip || *ip == htonl(INADDR_ANY))
        return std::nullopt;
    return Endpoint{*ip, static_cast<std::uint16_t>(port)};
}

Address AddressOf(const Endpoint& endpoint)
{
    Address a;
    a.SetSP(CLSID_DP8SP_TCPIP);
    a.addString(DPNA_KEY_HOSTNAME, Widen(Ipv4Text(endpoint.ipv4)));
    a.addDword(DPNA_KEY_PORT, endpoint.port);
    return a;
}

namespace {

template <typename Pick> std::vector<std::uint32_t> walkInterfaces(std::uint32_t bindIp, Pick pick)
{
    std::vector<std::uint32_t> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        const auto own = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        if (bindIp != htonl(INADDR_ANY) && own != bindIp)
            continue;
        if (const auto value = pick(*i, own))
            found.push_back(*value);
    }
    freeifaddrs(list);
    return found;
}

} // namespace

std::vector<std::uint32_t> BroadcastAddresses(std::uint32_t bindIp)
{
    return walkInterfaces(bindIp, [](const ifaddrs& i, std::uint32_t) -> std::optional<std::uint32_t> {
        // Loopback and point-to-point links have no broadcast address, and ifa_broadaddr may then
        // hold another kind of address, so the flag is tested first.
        if (!(i.ifa_flags & IFF_BROADCAST) || !i.ifa_broadaddr || i.ifa_broadaddr->sa_family != AF_INET)
            return std::nullopt;
        return reinterpret_cast<const sockaddr_in*>(i.ifa_broadaddr)->sin_addr.s_addr;
    });
}

std::vector<std::uint32_t> LocalAddresses(std::uint32_t bindIp)
{
    // A specific address is returned as given, without asking whether an interface has it.
    if (bindIp != htonl(INADDR_ANY))
        return {bindIp};
    return walkInterfaces(
        bindIp, [](const ifaddrs&, std::uint32_t own) -> std::optional<std::uint32_t> { return own; });
}

} // namespace platform::peer
