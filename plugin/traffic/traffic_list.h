// Other pilots shown as host aircraft: server pilots and peer pilots in one
// list, in the order they were added.
#pragma once

#include "core/globals.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "traffic/remote_aircraft.h"

class PacketRecord;

// The list owns its aircraft: removing one destroys its host object and
// frees it. Every change of the slots and the count happens under the list
// lock, which the peer session's worker threads take too; searches take it
// as well. No console line is printed while it is held.
class TrafficList {
  public:
    static constexpr int kSlotCount = 1000;

    TrafficList() = default;
    TrafficList(const TrafficList&) = delete;
    TrafficList& operator=(const TrafficList&) = delete;
    ~TrafficList();

    int Count() const;
    bool IsFull() const { return Count() >= kSlotCount; }
    // The callsign in a used slot; "" outside them.
    const char* CallsignAt(int index) const;
    RemoteAircraft* At(int index) const;

    // The last aircraft with exactly this callsign, or null.
    RemoteAircraft* FindByCallsign(const char* callsign) const;
    // Adds the aircraft at the end, or, when one with its callsign is listed
    // already, copies the new position and orientation into that one and
    // discards the new record. Returns the listed aircraft; null when the
    // list is full (the new record is then discarded and counted for the
    // console line that says so, at most once a minute).
    RemoteAircraft* AddOrMerge(std::unique_ptr<RemoteAircraft> aircraft);
    // Removes a server pilot's aircraft; peer aircraft and unknown pointers
    // stay.
    void RemoveAircraft(RemoteAircraft* aircraft);
    // Removes every server pilot (every aircraft when exitMode is set),
    // keeping the others in their order.
    void RemoveAllAircraft(bool exitMode);
    // One expiry pass, every 5 s while connected: a server pilot without a
    // report for nine passes is removed.
    void ExpireSilentAircraft();

    // Runs fn(aircraft) under the list lock with the last aircraft of this
    // callsign, or with null when none is listed; the aircraft may be used
    // (and removed) only inside fn, since peer threads remove aircraft too.
    template <class Fn> auto WithAircraft(const char* callsign, Fn&& fn) -> decltype(fn(nullptr))
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return fn(FindByCallsign(callsign));
    }

  private:
    // Removes the aircraft (lock held) when it is listed and a server
    // pilot's: destroys it, closes the gap.
    void removeServerPilot(RemoteAircraft* aircraft);

    mutable std::recursive_mutex lock_;
    std::unique_ptr<RemoteAircraft> slots_[kSlotCount];
    // Callsign to listed aircraft, so that a search does not walk the list.
    // A listed aircraft's callsign never changes.
    std::unordered_map<std::string, RemoteAircraft*> byCallsign_;
    int count_ = 0;
};

// Removes the server pilots' aircraft; with exit mode on, the peer pilots' too.
void RemoveAllAircraft(bool exitMode);

// "@" position report of another pilot.
void handleAT(const PacketRecord& packet);
// "#CV" aircraft information.
void handleCV(const PacketRecord& packet);
// "#DP" a pilot logged off: callsign, then its user identifier or nothing.
// Its aircraft goes at once rather than at the silence time-out.
void handleDP(const PacketRecord& packet);
