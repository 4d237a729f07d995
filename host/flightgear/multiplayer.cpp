/*
 * Packs a position message into a 232-byte datagram and unpacks received ones. The writer and
 * reader handle big-endian words, and both directions must go through the fields in the same order
 * and widths, since nothing in the datagram labels them. Decoding checks the header and length
 * before it reads the fields, then checks the values that a position cannot do without.
 */
#include "host/flightgear/multiplayer.h"

#include <cmath>
#include <cstring>

namespace host::flightgear {
namespace {

// Appends to a vector owned by the caller, which must outlive the writer.
class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void u32(std::uint32_t v)
    {
        // Shifting sends the high byte first whatever the machine's byte order: 0x00010001 goes
        // out as 00 01 00 01.
        for (int shift = 24; shift >= 0; shift -= 8)
            out_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void f32(double v)
    {
        const float f = static_cast<float>(v);
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        u32(bits);
    }
    void f64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(static_cast<std::uint32_t>(bits >> 32));
        u32(static_cast<std::uint32_t>(bits));
    }
    void vec32(const Vec3& v)
    {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    // A NUL-terminated text in a field of `size` bytes, cut to fit.
    void text(const std::string& s, std::size_t size)
    {
        // One byte is kept back for the NUL, so `size` must be at least 1. In an 8-byte field
        // "ABCDEFGHI" becomes "ABCDEFG" and one zero; shorter texts are padded with zeros to keep
        // later fields in place.
        const std::size_t n = std::min(s.size(), size - 1);
        out_.insert(out_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        out_.insert(out_.end(), size - n, 0);
    }

  private:
    std::vector<std::uint8_t>& out_;
};

// Does no bounds checks of its own: the caller must first make sure that the buffer holds
// everything it will read.
class Reader {
  public:
    explicit Reader(const std::uint8_t* p) : p_(p) {}
    std::uint32_t u32()
    {
        // The bytes are widened before shifting, because a byte of 0x80 or more shifted by 24
        // would not fit a signed int.
        const std::uint32_t v = std::uint32_t(p_[0]) << 24 | std::uint32_t(p_[1]) << 16 |
                                std::uint32_t(p_[2]) << 8 | std::uint32_t(p_[3]);
        p_ += 4;
        return v;
    }
    double f32()
    {
        const std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double f64()
    {
        const std::uint64_t high = u32();
        // `high` is 64 bits wide so that the shift by 32 is defined, and it is read in a statement
        // of its own so that the high word is taken first.
        const std::uint64_t bits = high << 32 | u32();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    Vec3 vec32()
    {
        // Separate declarators fix the reading order; as operands of one expression the reads
        // could happen in any order.
        const double x = f32(), y = f32();
        return {x, y, f32()};
    }
    // Up to the first NUL inside the field; bytes that are not printable ASCII are dropped.
    std::string text(std::size_t size)
    {
        std::string s;
        for (std::size_t i = 0; i < size && p_[i] != 0; ++i)
            if (p_[i] >= 0x20 && p_[i] < 0x7F)
                s += static_cast<char>(p_[i]);
        // Skips the whole field however short the text was, so the next read starts at the right
        // offset.
        p_ += size;
        return s;
    }

  private:
    const std::uint8_t* p_;
};

bool finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

std::vector<std::uint8_t> encodePosition(const PositionMessage& m, std::uint16_t replyPort)
{
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + kPositionBlockSize);
    Writer w(out);
    w.u32(kMultiplayerMagic);
    w.u32(kMultiplayerVersion);
    w.u32(kPositionMessageId);
    w.u32(static_cast<std::uint32_t>(kHeaderSize + kPositionBlockSize));
    w.u32(0); // requested range: only a relay server reads it
    w.u32(replyPort);
    w.text(m.callsign, kCallsignSize);
    w.text(m.modelPath, kModelPathSize);
    w.f64(m.time);
    w.f64(m.lag);
    // Position stays in double: at earth-centred distances of some 6.4 million metres a float has
    // steps of half a metre. The vectors below are sent as floats.
    w.f64(m.position.x);
    w.f64(m.position.y);
    w.f64(m.position.z);
    for (const Vec3* v : {&m.orientation, &m.linearVelocity, &m.angularVelocity, &m.linearAcceleration,
                          &m.angularAcceleration})
        w.vec32(*v);
    // Completes the block: 96 for the path, 16 for the times, 24 for the position, 60 for five
    // float vectors and 4 here make 200 bytes.
    w.u32(0); // padding
    return out;
}

bool decodePosition(const std::uint8_t* data, std::size_t size, PositionMessage& m, std::string& why)
{
    if (size < kHeaderSize) {
        why = "shorter than a header";
        return false;
    }
    Reader r(data);
    const std::uint32_t magic = r.u32(), version = r.u32(), id = r.u32(), length = r.u32();
    if (magic != kMultiplayerMagic || version != kMultiplayerVersion) {
        why = "not a FlightGear multiplayer message of version 1.1";
        return false;
    }
    if (id != kPositionMessageId) {
        why = "message " + std::to_string(id) + " is not a position";
        return false;
    }
    // The stated length must cover 232 bytes and lie within the bytes received, which bounds every
    // read below. Extra bytes after the position block are accepted and ignored.
    if (length < kHeaderSize + kPositionBlockSize || length > size) {
        why = "length " + std::to_string(length) + " does not hold a position in " + std::to_string(size) +
              " bytes";
        return false;
    }
    r.u32(); // requested range
    r.u32(); // reply port
    m.callsign = r.text(kCallsignSize);
    m.modelPath = r.text(kModelPathSize);
    m.time = r.f64();
    m.lag = r.f64();
    const double x = r.f64(), y = r.f64();
    m.position = {x, y, r.f64()};
    for (Vec3* v : {&m.orientation, &m.linearVelocity, &m.angularVelocity, &m.linearAcceleration,
                    &m.angularAcceleration})
        *v = r.vec32();
    // By now `m` has been overwritten, so a caller must not use it after false. Time, lag, angular
    // velocity and the accelerations are not tested for being finite.
    if (m.callsign.empty() || !finite(m.position) || !finite(m.orientation) || !finite(m.linearVelocity)) {
        why = "no callsign, or a position, orientation or velocity that is not a number";
        return false;
    }
    return true;
}

} // namespace host::flightgear
