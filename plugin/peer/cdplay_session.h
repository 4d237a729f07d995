// CDPlaySession: this computer's membership of a peer session — hosting,
// searching, joining, leaving — and the transport's message handler.
//
// Threads. The transport calls the handler on its worker thread; the cases
// that touch the session flags, the player list or the found sessions take
// the peer lock. Host-thread callers hold the peer lock around StartHosting
// and ConnectTo; Disconnect runs without it, since it closes the transport
// (which waits for the worker) before it touches the lists.
#pragma once

#include "core/globals.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "peer/cdp_player_list.h"
#include "platform/peer/address.h"
#include "platform/peer/nat_resolver.h"
#include "platform/peer/peer.h"

class PeerVoice;

using HRESULT = platform::peer::HRESULT;

// One host that answered a search.
struct FoundSession {
    platform::peer::ApplicationDesc description;
    std::u16string name;
    platform::peer::Address sender;
    std::uint64_t lastAnswer = 0; // the list's answer count at its last answer
};

// The hosts found by the last search, in order of discovery; at most
// kMaxFoundSessions, the one that answered least recently giving way.
class CFoundSessions {
  public:
    static constexpr std::size_t kMaxFoundSessions = 64;
    std::vector<std::unique_ptr<FoundSession>> sessions;
    std::uint64_t answers = 0;
};

class CDPlaySession {
  public:
    static constexpr std::uint16_t kDefaultRate = 150;
    static constexpr std::uint32_t kDefaultSendTimeout = 75;

    // localAddress: the address the transport binds ("any" for all).
    CDPlaySession(const char* callsign, std::string localAddress);
    ~CDPlaySession();
    CDPlaySession(const CDPlaySession&) = delete;
    CDPlaySession& operator=(const CDPlaySession&) = delete;

    HRESULT Init(bool voice);
    HRESULT StartNatResolver();
    void StartHosting();
    HRESULT SearchSessions();
    void CancelSearch();
    void ConnectTo(const char* text);
    HRESULT Disconnect();
    void SetConnected(bool flag);
    HRESULT UpdatePeerInfo();
    void SendPosition();
    void SetRate(int milliseconds);

    // The transport's messages; public for the transport's callback.
    HRESULT HandleMessage(platform::peer::MessageId id, void* message);

    // The transport, for the voice objects that ride on it (null between
    // sessions only while it is being replaced).
    platform::peer::Peer* transport() const { return peer_.get(); }
    PeerVoice* voice() const { return voice_.get(); }

    PeerPlayerId localPlayerId = 0;
    std::u16string localNameWide;
    std::u16string natResolverList;
    std::string localName;
    // Set by the transport's worker under the peer lock, read by every frame
    // without it.
    std::atomic<bool> inSession{false};
    bool hosting = false;
    bool searching = false;
    bool natEnabled = true;
    bool voiceEnabled = false;
    platform::peer::PlayerInfo playerInfo;
    PeerStateRecord positionMessage{};
    std::uint16_t rate = kDefaultRate;
    std::uint32_t sendTimeout = kDefaultSendTimeout;

  private:
    HRESULT makeTransport();
    HRESULT buildDeviceAddress(std::uint32_t port);
    void buildRemoteAddress(const std::string& host);
    void startVoice(bool asHost);
    void endSessionPlayers();

    HRESULT onCreatePlayer(platform::peer::MsgCreatePlayer& message);
    HRESULT onPeerInfo(const platform::peer::MsgPeerInfo& message);
    // The player's information, asked again while the transport is still
    // connecting it.
    HRESULT fetchPlayerInfo(PeerPlayerId id, platform::peer::PlayerInfo& info) const;
    void onEnumResponse(const platform::peer::MsgEnumHostsResponse& message);

    std::string localAddress_;
    std::unique_ptr<platform::peer::Peer> peer_;
    std::unique_ptr<platform::peer::NatResolver> natResolver_;
    platform::peer::Address deviceAddress_;
    platform::peer::Address remoteAddress_;
    platform::peer::AsyncHandle connectHandle_ = 0;
    platform::peer::AsyncHandle searchHandle_ = 0;
    std::unique_ptr<PeerVoice> voice_;
};

// The text "host:port" of an address; false (nothing written) when either
// component is missing.
bool AddressText(const platform::peer::Address& address, std::string& text);
