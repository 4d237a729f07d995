// The attitude word of an "@" report: pitch in bits 22-31, bank in bits
// 12-21, heading in bits 2-11, each an angle in [0, 360) degrees as a field
// of 0..1023 units of 360/1024 degrees. The own aircraft packs it, other
// pilots' aircraft are turned by its unpacked fields.
#pragma once

#include <cstdint>

// The three fields of a word, each 0..1023.
struct Attitude {
    int pitch = 0;
    int bank = 0;
    int heading = 0;
};

// The word of three angles in degrees, each wrapped to [0, 360).
std::uint32_t PackAttitudeDegrees(float pitch, float heading, float bank);

// Inline: every other pilot's report every 5 s is unpacked.
inline Attitude UnpackPitchBankHeading(std::uint32_t word)
{
    return {static_cast<int>(word >> 22), static_cast<int>((word >> 12) & 0x3FF),
            static_cast<int>((word >> 2) & 0x3FF)};
}

// The angle of one field in degrees, [0, 360), in single precision as the
// fields were scaled.
inline float DegreesOfField(int field)
{
    constexpr float kDegreesPerField = 0.0009765625f * 360.0f;
    return static_cast<float>(field) * kDegreesPerField;
}
