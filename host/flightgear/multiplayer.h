// FlightGear's multiplayer position message, as it sends and reads it over
// UDP: XDR (big-endian) words, a 32-byte header and a 200-byte position
// block, then properties this host neither sends nor reads. No I/O here.
#pragma once

#include "host/flightgear/geodesy.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::flightgear {

constexpr std::uint32_t kMultiplayerMagic = 0x46474653; // "FGFS"
constexpr std::uint32_t kMultiplayerVersion = 0x00010001;
constexpr std::uint32_t kPositionMessageId = 7;
constexpr std::size_t kHeaderSize = 32, kPositionBlockSize = 200;
constexpr std::size_t kCallsignSize = 8, kModelPathSize = 96; // with the final NUL

struct PositionMessage {
    std::string callsign;     // at most 7 characters are sent
    std::string modelPath;    // relative to FlightGear's data folder; at most 95 characters sent
    double time = 0, lag = 0; // seconds
    Vec3 position;            // earth-centred, metres
    Vec3 orientation;         // angle-axis of the earth-centred to body rotation
    // Body frame, metres (per second, per second squared) and radians.
    Vec3 linearVelocity, angularVelocity, linearAcceleration, angularAcceleration;
};

// One datagram; `replyPort` is the port this sender receives on.
std::vector<std::uint8_t> encodePosition(const PositionMessage& message, std::uint16_t replyPort);

// Reads a datagram; false, with the reason, for anything that is not a
// whole position message (another message, a short or lying length, a
// foreign magic or version).
bool decodePosition(const std::uint8_t* data, std::size_t size, PositionMessage& message, std::string& why);

} // namespace host::flightgear
