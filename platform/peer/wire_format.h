// The transport's own wire formats, version 1, little-endian.
//
// Datagrams (enumeration and NAT resolver traffic) share the device port with
// ENet and are told apart by their first four bytes. Session messages travel
// inside ENet packets. Every parser checks the version, the application id,
// the exact length and every count; anything else is refused.
#pragma once

#include "platform/peer/peer_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::peer::wire {

constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kMagic[4] = {'C', 'V', 'M', 'D'};
constexpr std::size_t kMaxUserStringChars = 32;
constexpr std::size_t kMaxMessageSize = 2048;

enum class DatagramKind : std::uint8_t {
    EnumQuery = 1,
    EnumResponse = 2,
    NatQuery = 3,
    NatAnswer = 4,
    NatRefused = 5,
};

struct Datagram {
    DatagramKind kind = DatagramKind::EnumQuery;
    std::uint32_t nonce = 0; // echoed by the answer
    // EnumResponse
    Guid instance = kNullGuid;
    std::uint32_t flags = 0, maxPlayers = 0, currentPlayers = 0;
    std::u16string text; // session name, or the NAT user string
    // NatAnswer: the querier's address as the resolver saw it
    std::uint32_t ipv4 = 0; // network byte order
    std::uint16_t port = 0;
};

enum class Check {
    NotOurs, // no magic: belongs to ENet
    Accepted,
    Refused, // ours but malformed, foreign or of another version
};

Check ParseDatagram(const std::uint8_t* data, std::size_t size, Datagram& out);
std::vector<std::uint8_t> EncodeDatagram(const Datagram& datagram);

enum class MessageType : std::uint8_t {
    JoinRequest = 1,    // joiner -> host
    JoinAccept = 2,     // host -> joiner: ids, session, the other members
    JoinRefused = 3,    // host -> joiner
    MemberAnnounce = 4, // host -> members: a joiner will connect to you
    Hello = 5,          // joiner -> member
    HelloAck = 6,       // member -> joiner
    PeerInfo = 7,       // any -> all: changed player information
    Data = 16,          // application data on a logical channel
};

struct MemberEntry {
    PlayerId id = 0;
    std::uint32_t ipv4 = 0; // network byte order
    std::uint16_t port = 0;
};

struct Message {
    MessageType type = MessageType::Data;
    std::uint8_t channel = 0; // Data only
    Guid application = kNullGuid, instance = kNullGuid;
    PlayerId id = 0, hostId = 0;
    std::uint32_t flags = 0, maxPlayers = 0;
    HRESULT result = S_OK;
    std::u16string sessionName;
    std::u16string name;            // player information
    std::vector<std::uint8_t> data; // player data, or the Data payload
    std::vector<MemberEntry> members;
};

// False for anything malformed; the caller drops and counts it.
bool ParseMessage(const std::uint8_t* data, std::size_t size, Message& out);
std::vector<std::uint8_t> EncodeMessage(const Message& message);

} // namespace platform::peer::wire
