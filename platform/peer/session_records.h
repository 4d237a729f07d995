// The two fixed records members exchange: the 48-byte player data published
// with the player information and the 80-byte state message. Little-endian,
// IEEE 754 doubles; read and written with memcpy at checked offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::peer {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are copied as little-endian memory");
static_assert(sizeof(double) == 8, "records carry IEEE 754 doubles");

struct PlayerDataRecord {
    char modelFile[24]; // NUL-terminated when it fits; bytes after it carry no meaning
    double latitude;    // arc-seconds
    double longitude;   // arc-seconds
    double altitude;    // feet
};
static_assert(offsetof(PlayerDataRecord, modelFile) == 0);
static_assert(offsetof(PlayerDataRecord, latitude) == 24);
static_assert(offsetof(PlayerDataRecord, longitude) == 32);
static_assert(offsetof(PlayerDataRecord, altitude) == 40);
static_assert(sizeof(PlayerDataRecord) == 48);

struct StateMessageRecord {
    std::uint32_t tick; // sender's millisecond tick count
    std::uint32_t reserved;
    double orientation[3]; // radians, as the host gives them
    double velocity[3];
    double position[3]; // latitude, longitude (arc-seconds), altitude (feet)
};
static_assert(offsetof(StateMessageRecord, tick) == 0);
static_assert(offsetof(StateMessageRecord, reserved) == 4);
static_assert(offsetof(StateMessageRecord, orientation) == 8);
static_assert(offsetof(StateMessageRecord, velocity) == 32);
static_assert(offsetof(StateMessageRecord, position) == 56);
static_assert(sizeof(StateMessageRecord) == 80);

template <typename Record> std::array<std::uint8_t, sizeof(Record)> ToBytes(const Record& record)
{
    std::array<std::uint8_t, sizeof(Record)> bytes;
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Copies at most sizeof(Record) bytes; the rest of the record stays zero.
template <typename Record> Record FromBytes(const std::uint8_t* data, std::size_t size)
{
    Record record{};
    if (data && size)
        std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    return record;
}

} // namespace platform::peer
