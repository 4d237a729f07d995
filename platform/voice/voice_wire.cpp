/*
 * Turns voice messages into bytes and back. A builder lets start write the two leading bytes and
 * then appends its fields in order; parse reads the same fields at fixed offsets. The two sides
 * have to change together, since an offset in parse is right only while the matching builder keeps
 * its field order. No state is kept between calls.
 */
#include "platform/voice/voice_wire.h"

namespace platform::voice::wire {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

std::uint16_t get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t get32(const std::uint8_t* p)
{
    // The high half is widened before the shift, so a top bit that is set never lands in a signed
    // int.
    return static_cast<std::uint32_t>(get16(p)) << 16 | get16(p + 2);
}

std::vector<std::uint8_t> start(Kind kind)
{
    return {static_cast<std::uint8_t>(kind), kVersion};
}

// Kind and version, result, session type, then the 16 bytes of the GUID: 26 in all.
constexpr std::size_t kAcceptSize = 2 + 4 + 4 + 16;

} // namespace

std::optional<Message> parse(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < 2 || size > kMaxPayload)
        return std::nullopt;
    Message m;
    // The cast takes any byte; one that names no kind matches no case below and ends at the last
    // return.
    m.kind = static_cast<Kind>(data[0]);
    m.version = data[1];
    switch (m.kind) {
    case Kind::Join:
    case Kind::Leave:
        // A later version may add fields to a join; the host answers it anyway.
        if (size != 2 && m.version == kVersion)
            return std::nullopt;
        return m;
    case Kind::Accept:
        if (size != kAcceptSize)
            return std::nullopt;
        m.result = static_cast<HRESULT>(get32(data + 2));
        m.sessionType = get32(data + 6);
        // The GUID is read field by field, not copied whole, so its layout on the wire does not
        // depend on this machine's byte order.
        m.compression.Data1 = get32(data + 10);
        m.compression.Data2 = get16(data + 14);
        m.compression.Data3 = get16(data + 16);
        for (int i = 0; i < 8; ++i)
            m.compression.Data4[i] = data[18 + i];
        return m;
    case Kind::Members: {
        if (size < 4)
            return std::nullopt;
        // The count must agree exactly with the length: a count of 2 needs 4 + 4 * 2 = 12 bytes,
        // and 11 or 13 are refused. This also keeps the reads below inside the buffer.
        const std::size_t count = get16(data + 2);
        if (count > kMaxMembers || size != 4 + 4 * count)
            return std::nullopt;
        m.members.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            m.members.push_back(get32(data + 4 + 4 * i));
        return m;
    }
    case Kind::Handover:
        if (size != 6)
            return std::nullopt;
        m.newHost = get32(data + 2);
        return m;
    case Kind::Voice:
        if (size <= kVoiceHeader)
            return std::nullopt;
        m.sequence = get16(data + 2);
        // Points into the caller's buffer without copying, so the message's frame is valid only as
        // long as that buffer is.
        m.frame = data + kVoiceHeader;
        m.frameSize = size - kVoiceHeader;
        return m;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> join()
{
    return start(Kind::Join);
}

std::vector<std::uint8_t> leave()
{
    return start(Kind::Leave);
}

std::vector<std::uint8_t> accept(HRESULT result, std::uint32_t sessionType, const GUID& compression)
{
    std::vector<std::uint8_t> out = start(Kind::Accept);
    put32(out, static_cast<std::uint32_t>(result));
    put32(out, sessionType);
    put32(out, compression.Data1);
    put16(out, compression.Data2);
    put16(out, compression.Data3);
    out.insert(out.end(), compression.Data4, compression.Data4 + 8);
    return out;
}

std::vector<std::uint8_t> members(const std::vector<DVID>& ids)
{
    std::vector<std::uint8_t> out = start(Kind::Members);
    // Ids past kMaxMembers are dropped without notice. The limit is (1200 - 4) / 4 = 299, which
    // fills a payload exactly: 4 + 4 * 299 = 1200.
    const std::size_t count = ids.size() < kMaxMembers ? ids.size() : kMaxMembers;
    put16(out, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        put32(out, ids[i]);
    return out;
}

std::vector<std::uint8_t> handover(DVID newHost)
{
    std::vector<std::uint8_t> out = start(Kind::Handover);
    put32(out, newHost);
    return out;
}

std::vector<std::uint8_t> voice(std::uint16_t sequence, const std::uint8_t* frame, std::size_t size)
{
    // At most 1200 - 4 = 1196 bytes of frame fit. An empty frame is refused too, because parse
    // rejects a voice message that is only a header.
    if (size == 0 || size > kMaxPayload - kVoiceHeader)
        return {};
    std::vector<std::uint8_t> out = start(Kind::Voice);
    put16(out, sequence);
    out.insert(out.end(), frame, frame + size);
    return out;
}

} // namespace platform::voice::wire
