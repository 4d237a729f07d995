// CDPPlayerList: the other members of the peer session, the state they
// send, and their host aircraft.
#pragma once

#include "core/globals.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/host.h"
#include "traffic/remote_aircraft.h"

// The transport's id of a member.
using PeerPlayerId = std::uint32_t;

constexpr int kMaxPeerPlayers = 50;
// A member's name as shown: its callsign, cut to 13 characters.
constexpr int kPeerNameChars = 13;

// The 48 bytes a member publishes with its player information.
struct PeerPlayerData {
    char modelFile[24] = ""; // NUL-terminated when it fits
    host::Position position{};
};
static_assert(sizeof(PeerPlayerData) == 48);
static_assert(offsetof(PeerPlayerData, position) == 24);

// What the transport told of a member when it arrived.
struct PeerPlayerRecord {
    PeerPlayerId id = 0;
    std::u16string name;
    PeerPlayerData data;
};

// The model file a member's data names, or "" when it is not terminated
// within its 24 bytes.
std::string ModelFileOf(const PeerPlayerData& data);
// UTF-16 to 8-bit text, at most `chars` characters; units outside ASCII
// become '?'.
std::string NarrowText(const std::u16string& text, std::size_t chars);
std::u16string WidenText(const std::string& text, std::size_t chars);

// The operating system's millisecond tick count, as members exchange it.
std::uint32_t PeerTickCount();

struct PeerPlayer {
    std::unique_ptr<PeerPlayerRecord> record;
    std::string address; // "host:port", at most 127 characters
    bool host = false;   // the member hosted the session when it arrived
    // Its aircraft is the traffic list's entry of `name` with this slot as
    // peer id; looked up under the list lock each time it is used.
    bool hasAircraft = false;
    std::string name; // the record's name as 8-bit text
    PeerStateRecord incoming{};
    PeerStateRecord previous{};
    bool newState = false;
    std::uint32_t arrival = 0; // local tick at which `incoming` arrived
    bool destroyed = false;
    bool infoChanged = false;
    // Local ticks minus the member's ticks, once aligned (0 is an offset
    // like any other).
    bool clockAligned = false;
    std::uint32_t clockOffset = 0;
    // Whether `previous` holds an applied message.
    bool applied = false;
    static constexpr int kLagSamples = 20;
    std::int32_t lags[kLagSamples] = {};
    int lagPosition = 0;
    std::int64_t lagSum = 0;
};

// Every operation runs under the peer lock (the callers on the transport's
// threads hold it; the idle loop's operations take it themselves).
class CDPPlayerList {
  public:
    // Lags of the last 20 messages may add up to this before the member's
    // clock is aligned again.
    static constexpr std::int64_t kLagLimit = 1500;
    // Longest wait of a message for its frame taken into account (a frame
    // far longer than that is a stall, not a wait).
    static constexpr std::uint32_t kLongestWait = 100;

    CDPPlayerList() = default;
    CDPPlayerList(const CDPPlayerList&) = delete;
    CDPPlayerList& operator=(const CDPPlayerList&) = delete;
    ~CDPPlayerList();

    bool newPlayersPending = false;

    // The slot index of the new member; -1 when every slot is taken. A
    // member whose callsign is shown already takes that aircraft over.
    int Add(std::unique_ptr<PeerPlayerRecord> record, const std::string& address, bool host);
    void Remove(int slot);
    // Every member and its aircraft; no console line.
    void RemoveAll();
    // Creates the aircraft of members that have none yet.
    void CreateNewPlayerAircraft();
    // Applies what arrived since the last frame, at the local tick `now`.
    void DLLIdleWhatsNew();
    void DLLIdleWhatsNewAt(std::uint32_t now);
    // Replaces the member's aircraft by one of its new player data.
    void ChangeAircraft(PeerPlayer& player, int slot);

    // What the transport's threads record for the next frame.
    void RecordState(int slot, const std::uint8_t* data, std::size_t size);
    void RecordInfoChange(int slot, const PeerPlayerData& data);
    void MarkDestroyed(int slot);

    int count() const { return count_; }
    // Null for an empty slot or one outside the list.
    PeerPlayer* at(int slot) const;
    // The members in slot order: fn(slot, player).
    template <class Fn> void ForEach(Fn&& fn) const
    {
        for (int slot = 0; slot < kMaxPeerPlayers; ++slot)
            if (slots_[slot])
                fn(slot, *slots_[slot]);
    }
    // The first member in slot order, or null.
    PeerPlayer* First() const;

  private:
    void applyState(PeerPlayer& player, int slot, std::uint32_t now);
    // Creates and lists the aircraft of a member from its player data;
    // true when one was made.
    bool createAircraft(PeerPlayer& player, int slot);
    // Gives the member's aircraft back to the traffic list, which removes it.
    void dropAircraft(PeerPlayer& player, int slot);

    std::unique_ptr<PeerPlayer> slots_[kMaxPeerPlayers];
    int count_ = 0;
};
