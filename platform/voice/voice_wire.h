// The messages the voice objects exchange on the voice channel. Every
// message starts with its kind and the protocol version; numbers are big
// endian. Parsing checks every length and refuses anything malformed.
#pragma once

#include "platform/voice/voice_defs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::voice::wire {

inline constexpr std::uint8_t kChannel = 1;
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kMaxPayload = 1200; // the carrier's limit
inline constexpr std::size_t kVoiceHeader = 4;
inline constexpr std::size_t kMaxMembers = (kMaxPayload - 4) / 4;

enum class Kind : std::uint8_t {
    Join = 'J',     // client -> voice host: let me in
    Accept = 'A',   // voice host -> client: result and session description
    Members = 'M',  // voice host -> clients: every member of the voice session
    Leave = 'L',    // client -> voice host: I am gone
    Voice = 'V',    // talker -> listener: one coded frame
    Handover = 'H', // voice host -> clients: this member hosts from now on
};

struct Message {
    Kind kind = Kind::Join;
    std::uint8_t version = kVersion;
    HRESULT result = DV_OK;              // Accept
    std::uint32_t sessionType = 0;       // Accept
    GUID compression{};                  // Accept
    std::vector<DVID> members;           // Members
    DVID newHost = 0;                    // Handover
    std::uint16_t sequence = 0;          // Voice
    const std::uint8_t* frame = nullptr; // Voice: coded frame, inside the parsed buffer
    std::size_t frameSize = 0;           // Voice
};

// nullopt for anything malformed: unknown kind, wrong length, too many
// members, an empty or oversized voice frame. A version other than ours is
// returned as it is, so that the voice host can answer it.
std::optional<Message> parse(const std::uint8_t* data, std::size_t size);

std::vector<std::uint8_t> join();
std::vector<std::uint8_t> leave();
std::vector<std::uint8_t> accept(HRESULT result, std::uint32_t sessionType, const GUID& compression);
std::vector<std::uint8_t> members(const std::vector<DVID>& ids);
std::vector<std::uint8_t> handover(DVID newHost);
// Empty when the frame does not fit a channel payload.
std::vector<std::uint8_t> voice(std::uint16_t sequence, const std::uint8_t* frame, std::size_t size);

} // namespace platform::voice::wire
