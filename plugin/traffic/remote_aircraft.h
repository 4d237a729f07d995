// RemoteAircraft: another pilot, shown as a host aircraft object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host.h"
#include "traffic/attitude_word.h"

// The 80-byte state message a peer member sends several times a second.
// Read and written only as a whole record (memcpy), never by bare offsets.
struct PeerStateRecord {
    std::uint32_t tick = 0; // the member's tick count in milliseconds
    std::uint32_t unused = 0;
    host::Vector3 orientation{}; // (pitch, heading, bank), radians
    host::Vector3 velocity{};    // (east, up, north), feet per second
    host::Position position{};
};
static_assert(sizeof(PeerStateRecord) == 80);
static_assert(offsetof(PeerStateRecord, tick) == 0);
static_assert(offsetof(PeerStateRecord, orientation) == 8);
static_assert(offsetof(PeerStateRecord, velocity) == 32);
static_assert(offsetof(PeerStateRecord, position) == 56);

// Pilots reported by the server have no peer id.
constexpr int kNoPeerId = -1;
// Expiry passes a pilot survives without a report.
constexpr int kLifeCount = 8;

// One other pilot. The record owns its host object: destroying the record
// destroys the object. Without a host object (its model could not be
// created) the record still follows the pilot's reports but never calls the
// host for it.
class RemoteAircraft {
  public:
    static constexpr int kCallsignSize = 36;

    RemoteAircraft() = default;
    RemoteAircraft(const RemoteAircraft&) = delete;
    RemoteAircraft& operator=(const RemoteAircraft&) = delete;
    ~RemoteAircraft();

    // A server pilot's first "@": the default model, placed and turned.
    void CreateReportedAircraft(const char* callsign, const host::Position& position,
                                const Attitude& attitude);
    // A peer player with the model file it announced.
    void CreatePeerAircraft(const char* callsign, const char* modelFile, const host::Position& position);
    // A later "@" of a server pilot.
    void ApplyReport(const host::Position& position, const Attitude& attitude, int knots);
    // Hands the speed, or above walking pace the world velocity, to the host.
    void ApplyMotion();
    // Places and turns the aircraft as a peer's state record gives it.
    void ApplyPeerState(const PeerStateRecord& state);
    // Replaces the host object by the model of a type; true when the type's
    // own model was found (see aircraft_choice.cpp).
    bool ChangeModel(const char* type, char engineClass);
    void SetPeerId(int id) { peerId = id; }

    host::ObjectRecord* hostObject = nullptr;
    host::ObjectRef objectRef{};
    int peerId = kNoPeerId;
    char callsign[kCallsignSize] = "";
    host::Position previousPosition{};
    host::Position position{};
    host::Vector3 orientation{}; // (pitch, heading, bank), radians
    int speed = 0;               // feet per second
    int lifeCount = 0;

  private:
    void setCallsign(const char* text);
    void turnTo(const Attitude& attitude);
    // Takes a newly created host object in place of the current one.
    void replaceObject(host::ObjectRecord* object);
};
