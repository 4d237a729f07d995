// Result codes, message ids, flags and records of the peer-session
// transport. Where the plug-in knows a value (ports, the application id,
// session flags, result codes it prints) it is the one given here; the
// remaining values are this library's own.
#pragma once

#include "platform/peer/channel.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform::peer {

using HRESULT = std::int32_t;
using AsyncHandle = std::uint32_t; // 0 = none

constexpr bool Succeeded(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool Failed(HRESULT hr)
{
    return hr < 0;
}
constexpr HRESULT Result(std::uint32_t code)
{
    return static_cast<HRESULT>(code);
}

// Results.
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = Result(0x80004005);
constexpr HRESULT E_POINTER = Result(0x80004003);
constexpr HRESULT E_OUTOFMEMORY = Result(0x8007000E);
constexpr HRESULT E_INVALIDARG = Result(0x80070057);
constexpr HRESULT DPNSUCCESS_PENDING = Result(0x0015800E);
constexpr HRESULT DPNERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DPNERR_CONNECTING = Result(0x80158150);
constexpr HRESULT DPNERR_CONNECTIONLOST = Result(0x80158160);
constexpr HRESULT DPNERR_PORTINUSE = Result(0x80158185); // the device port is taken by another socket
constexpr HRESULT DPNERR_ENUMQUERYTOOLARGE = Result(0x80158210);
constexpr HRESULT DPNERR_INVALIDDEVICEADDRESS = Result(0x80158320);
constexpr HRESULT DPNERR_INVALIDFLAGS = Result(0x80158340);
constexpr HRESULT DPNERR_INVALIDHOSTADDRESS = Result(0x80158370);
constexpr HRESULT DPNERR_INVALIDPLAYER = Result(0x80158420);
constexpr HRESULT DPNERR_BUFFERTOOSMALL = Result(0x8015F001);
constexpr HRESULT DPNERR_DOESNOTEXIST = Result(0x8015F002);
constexpr HRESULT DPNERR_UNINITIALIZED = Result(0x8015F003);
constexpr HRESULT DPNERR_ALREADYINITIALIZED = Result(0x8015F004);
constexpr HRESULT DPNERR_NOCONNECTION = Result(0x8015F005);
constexpr HRESULT DPNERR_TIMEDOUT = Result(0x8015F006);
constexpr HRESULT DPNERR_USERCANCEL = Result(0x8015F007);
constexpr HRESULT DPNERR_SESSIONFULL = Result(0x8015F008);
constexpr HRESULT DPNERR_NOTHOST = Result(0x8015F009);
constexpr HRESULT DPNERR_INVALIDAPPLICATION = Result(0x8015F00A);
constexpr HRESULT DPNERR_INVALIDHANDLE = Result(0x8015F00B);
constexpr HRESULT DPNERR_NOTALLOWED = Result(0x8015F00C); // e.g. Close from inside the message handler
constexpr HRESULT DPNERR_ALREADYCONNECTED = Result(0x8015F00D);
constexpr HRESULT DPNERR_HOSTTERMINATEDSESSION = Result(0x8015F00E);

// Fixed values of the session.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    bool operator==(const Guid& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
    bool operator!=(const Guid& o) const { return !(*this == o); }
};
static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes on the wire");

constexpr Guid kNullGuid{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// {D6ECA838-013C-44A3-85EC-DADDC77AB03E}
constexpr Guid kApplicationGuid{0xD6ECA838, 0x013C, 0x44A3, {0x85, 0xEC, 0xDA, 0xDD, 0xC7, 0x7A, 0xB0, 0x3E}};
// The only service provider: IPv4 over UDP.
constexpr Guid CLSID_DP8SP_TCPIP{
    0x8A6C1B4E, 0x52D0, 0x4F6B, {0x9C, 0x31, 0x6E, 0x0A, 0x75, 0x13, 0xC2, 0x5F}};

constexpr std::uint32_t kHostPort = 7463;   // hosting, and the port searched and joined
constexpr std::uint32_t kDevicePort = 7464; // searching and joining
constexpr std::uint32_t kNatResolverPort = 7465;
constexpr std::uint32_t kMaxPlayers = 50;
constexpr std::size_t kMaxNameChars = 64;      // player and session names on the wire, UTF-16 units
constexpr std::size_t kMaxPlayerDataSize = 48; // the published player data
constexpr std::size_t kMaxPayload = kMaxChannelPayload;
// The user string every copy of the program shares; only peers that present
// it may use a NAT resolver of ours. 17 UTF-16 characters.
constexpr char16_t kNatResolverUserString[] = u"CorvaneMeshNat-17";
static_assert(sizeof kNatResolverUserString / sizeof(char16_t) == 18, "17 characters and the terminator");

constexpr PlayerId DPNID_ALL_PLAYERS_GROUP = 0;

// Flags.
constexpr std::uint32_t DPNINITIALIZE_DISABLEPARAMVAL = 0x0001;
constexpr std::uint32_t DPNSESSION_MIGRATE_HOST = 0x0004;
constexpr std::uint32_t DPNSESSION_NODPNSVR = 0x0040;
constexpr std::uint32_t DPNSESSION_FAST_SIGNED = 0x0200;
constexpr std::uint32_t kHostSessionFlags =
    DPNSESSION_MIGRATE_HOST | DPNSESSION_NODPNSVR | DPNSESSION_FAST_SIGNED;
static_assert(kHostSessionFlags == 0x244, "the flags a hosting plug-in passes");
constexpr std::uint32_t DPNSEND_NOCOMPLETE = 0x0002;
constexpr std::uint32_t DPNSEND_GUARANTEED = 0x0008;
constexpr std::uint32_t DPNSEND_NOLOOPBACK = 0x0020;
static_assert((DPNSEND_NOCOMPLETE | DPNSEND_NOLOOPBACK) == 0x22, "the flags of the state message");
constexpr std::uint32_t DPNCANCEL_CONNECT = 0x0001;
constexpr std::uint32_t DPNCANCEL_ENUM = 0x0002;
constexpr std::uint32_t DPNCANCEL_SEND = 0x0004;
constexpr std::uint32_t DPNCANCEL_ALL_OPERATIONS = 0x8000;
constexpr std::uint32_t DPNSETPEERINFO_SYNC = 0x0001;
constexpr std::uint32_t DPNINFO_NAME = 0x0001;
constexpr std::uint32_t DPNINFO_DATA = 0x0002;
constexpr std::uint32_t DPNPLAYER_LOCAL = 0x0002;
constexpr std::uint32_t DPNPLAYER_HOST = 0x0004;
constexpr std::uint32_t DPNDESTROYPLAYERREASON_NORMAL = 1;
constexpr std::uint32_t DPNDESTROYPLAYERREASON_CONNECTIONLOST = 2;
constexpr std::uint32_t DPNDESTROYPLAYERREASON_SESSIONTERMINATED = 3;

// Records. The size fields are checked: callers fill them with the size
// the plug-in knows (72 and 24), so a caller built for another layout is
// refused rather than misread.
constexpr std::uint32_t kApplicationDescSize = 72;
constexpr std::uint32_t kPlayerInfoSize = 24;

struct ApplicationDesc {
    std::uint32_t size = kApplicationDescSize;
    std::uint32_t flags = 0;
    Guid guidInstance = kNullGuid;
    Guid guidApplication = kNullGuid;
    std::uint32_t maxPlayers = 0;
    std::uint32_t currentPlayers = 0;
    std::u16string sessionName;
    std::u16string password; // must be empty: sessions here have none
};

struct PlayerInfo {
    std::uint32_t size = kPlayerInfoSize;
    std::uint32_t infoFlags = 0; // DPNINFO_NAME, DPNINFO_DATA
    std::u16string name;
    std::vector<std::uint8_t> data; // at most kMaxPlayerDataSize bytes
    std::uint32_t playerFlags = 0;  // DPNPLAYER_LOCAL, DPNPLAYER_HOST (filled by GetPeerInfo)
};

// Message ids and their records. Pointers in a message are valid only
// during the handler call.
using MessageId = std::uint32_t;
constexpr MessageId DPN_MSGID_ASYNC_OP_COMPLETE = 0x0101;
constexpr MessageId DPN_MSGID_CONNECT_COMPLETE = 0x0102;
constexpr MessageId DPN_MSGID_CREATE_PLAYER = 0x0103;
constexpr MessageId DPN_MSGID_DESTROY_PLAYER = 0x0104;
constexpr MessageId DPN_MSGID_ENUM_HOSTS_RESPONSE = 0x0105;
constexpr MessageId DPN_MSGID_HOST_MIGRATE = 0x0106;
constexpr MessageId DPN_MSGID_NAT_RESOLVER_QUERY = 0x0107;
constexpr MessageId DPN_MSGID_PEER_INFO = 0x0108;
constexpr MessageId DPN_MSGID_RECEIVE = 0x0109;
constexpr MessageId DPN_MSGID_TERMINATE_SESSION = 0x010A;

class Address;

struct MsgAsyncOpComplete {
    AsyncHandle hAsyncOp;
    void* userContext;
    HRESULT hResultCode; // DPNERR_USERCANCEL when cancelled
};
struct MsgConnectComplete {
    AsyncHandle hAsyncOp;
    void* userContext;
    HRESULT hResultCode;
};
struct MsgCreatePlayer {
    PlayerId dpnidPlayer;
    void* playerContext; // set by the handler; handed back for this player
};
struct MsgDestroyPlayer {
    PlayerId dpnidPlayer;
    void* playerContext;
    std::uint32_t reason; // DPNDESTROYPLAYERREASON_...
};
struct MsgEnumHostsResponse {
    const Address* senderAddress;
    const Address* deviceAddress;
    const ApplicationDesc* applicationDescription;
    std::uint32_t roundTripLatencyMs;
    void* userContext;
};
struct MsgHostMigrate {
    PlayerId dpnidNewHost;
};
struct MsgNatResolverQuery {
    const Address* senderAddress;
    const char16_t* userString; // NUL-terminated
};
struct MsgPeerInfo {
    PlayerId dpnidPeer;
    void* playerContext;
};
struct MsgReceive {
    PlayerId dpnidSender;
    void* playerContext;
    const std::uint8_t* data;
    std::uint32_t size;
};
struct MsgTerminateSession {
    HRESULT hResultCode;
};

} // namespace platform::peer
