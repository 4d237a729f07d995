/*
 * Turns Datagram and Message structs into bytes and back. Encoding appends a fixed header to a
 * Writer and then the fields the kind calls for; parsing takes the same fields in the same order
 * from a Reader, so the two switches of a format must change together. A Reader remembers a failed
 * read and yields zeros from then on, which lets a case read several fields and leave the verdict
 * to done(). A refused input can leave the output untouched or half filled, so only an accepted
 * one may be used.
 */
#include "platform/peer/wire_format.h"

#include <cstring>
#include <type_traits>

namespace platform::peer::wire {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are copied as little-endian memory");

// Copied to and from the wire as raw memory, so the layout is the format: 4 + 1 + 1 + 2 + 16 + 4 =
// 28 bytes with no padding. The asserts stop the build if a field moves.
struct DatagramHeader {
    std::uint8_t magic[4];
    std::uint8_t version;
    std::uint8_t kind;
    std::uint16_t reserved;
    Guid application;
    std::uint32_t nonce;
};
static_assert(offsetof(DatagramHeader, magic) == 0);
static_assert(offsetof(DatagramHeader, version) == 4);
static_assert(offsetof(DatagramHeader, kind) == 5);
static_assert(offsetof(DatagramHeader, reserved) == 6);
static_assert(offsetof(DatagramHeader, application) == 8);
static_assert(offsetof(DatagramHeader, nonce) == 24);
static_assert(sizeof(DatagramHeader) == 28);

struct EnumResponseFixed {
    Guid instance;
    std::uint32_t flags;
    std::uint32_t maxPlayers;
    std::uint32_t currentPlayers;
    std::uint16_t nameChars;
    std::uint16_t reserved;
};
static_assert(offsetof(EnumResponseFixed, instance) == 0);
static_assert(offsetof(EnumResponseFixed, flags) == 16);
static_assert(offsetof(EnumResponseFixed, currentPlayers) == 24);
static_assert(offsetof(EnumResponseFixed, nameChars) == 28);
static_assert(sizeof(EnumResponseFixed) == 32);

struct NatQueryFixed {
    std::uint16_t userChars;
    std::uint16_t reserved;
};
static_assert(sizeof(NatQueryFixed) == 4);

struct NatAnswerFixed {
    std::uint8_t ipv4[4];
    std::uint16_t port;
    std::uint16_t reserved;
};
static_assert(offsetof(NatAnswerFixed, port) == 4);
static_assert(sizeof(NatAnswerFixed) == 8);

struct MessageHeader {
    std::uint8_t version;
    std::uint8_t type;
    std::uint8_t channel;
    std::uint8_t reserved;
};
static_assert(sizeof(MessageHeader) == 4);

// Bounds-checked reading: any overrun marks the reader failed and yields
// zeros, so a parser checks ok() once at the end.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Copies the bytes instead of pointing into the buffer, so a field may start at any alignment.
    template <typename T> T get()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (!take(&value, sizeof value))
            ok_ = false;
        return value;
    }
    // Counts UTF-16 units, two bytes each. The limit is tested before the string is allocated, so
    // an oversized count costs no memory.
    std::u16string text(std::size_t chars, std::size_t maxChars)
    {
        if (chars > maxChars) {
            ok_ = false;
            return {};
        }
        std::u16string s(chars, u'\0');
        if (!take(s.data(), chars * 2))
            ok_ = false;
        return s;
    }
    // Takes what the earlier reads left, possibly nothing. Afterwards done() can only be false
    // because of an earlier failure.
    std::vector<std::uint8_t> rest()
    {
        std::vector<std::uint8_t> bytes(data_ + pos_, data_ + size_);
        pos_ = size_;
        return bytes;
    }
    void fail() { ok_ = false; }
    // Everything read, nothing left over.
    bool done() const { return ok_ && pos_ == size_; }

  private:
    bool take(void* out, std::size_t n)
    {
        // pos_ never passes size_, so this subtraction cannot wrap, whereas pos_ + n could. A
        // refused read leaves pos_ where it was.
        if (!ok_ || size_ - pos_ < n)
            return false;
        if (n)
            std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Collects the bytes of one record. Each append returns the Writer, so a chain of calls reads in
// wire order. put copies the object's memory as it is, padding included, so it suits only scalars
// and structs without gaps.
class Writer {
  public:
    template <typename T> Writer& put(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof value);
        return *this;
    }
    Writer& text(const std::u16string& s)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
        bytes_.insert(bytes_.end(), p, p + s.size() * 2);
        return *this;
    }
    Writer& bytes(const std::vector<std::uint8_t>& b)
    {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // Moves the buffer out, so this is the last call on a Writer.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Name (u16 count + UTF-16) and data (u16 count + bytes) of a player.
void putInfo(Writer& w, const Message& m)
{
    // Both counts are narrowed to 16 bits, so the caller must keep name and data within the limits
    // that getInfo enforces.
    w.put(static_cast<std::uint16_t>(m.name.size())).text(m.name);
    w.put(static_cast<std::uint16_t>(m.data.size())).bytes(m.data);
}

// Reads what putInfo wrote. It returns nothing: a bad count or a short buffer marks the reader
// failed, and the caller's done() turns that into a refusal.
void getInfo(Reader& r, Message& m)
{
    m.name = r.text(r.get<std::uint16_t>(), kMaxNameChars);
    const auto dataSize = r.get<std::uint16_t>();
    // Tested before the resize, so a count over the limit allocates nothing.
    if (dataSize > kMaxPlayerDataSize) {
        r.fail();
        return;
    }
    m.data.resize(dataSize);
    for (auto& b : m.data)
        b = r.get<std::uint8_t>();
}

// Writes field by field because MemberEntry has padding after port, which must not reach the wire.
void putEntry(Writer& w, const MemberEntry& e)
{
    w.put(e.id).put(e.ipv4).put(e.port);
}

MemberEntry getEntry(Reader& r)
{
    MemberEntry e;
    e.id = r.get<PlayerId>();
    e.ipv4 = r.get<std::uint32_t>();
    e.port = r.get<std::uint16_t>();
    // 0 is the value of an id that was not set, so no member may carry it. An entry cut short
    // before its id ends up here too, since the failed read yields 0.
    if (e.id == 0)
        r.fail();
    return e;
}

} // namespace

Check ParseDatagram(const std::uint8_t* data, std::size_t size, Datagram& out)
{
    // Only a missing magic gives NotOurs. Once it matches, every defect gives Refused: 3 bytes are
    // NotOurs, while 10 bytes that start with the magic are Refused for lacking the 28-byte
    // header.
    if (!data || size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return Check::NotOurs;
    if (size < sizeof(DatagramHeader))
        return Check::Refused;
    Reader r(data, size);
    const auto h = r.get<DatagramHeader>();
    if (h.version != kVersion || h.reserved != 0 || h.application != kApplicationGuid)
        return Check::Refused;
    out = Datagram{};
    // The enum has a fixed underlying type, so casting an unknown byte is well defined; the
    // default case below refuses it.
    out.kind = static_cast<DatagramKind>(h.kind);
    out.nonce = h.nonce;
    switch (out.kind) {
    case DatagramKind::EnumQuery:
    case DatagramKind::NatRefused: break;
    case DatagramKind::EnumResponse: {
        const auto f = r.get<EnumResponseFixed>();
        if (f.reserved != 0)
            return Check::Refused;
        out.instance = f.instance;
        out.flags = f.flags;
        out.maxPlayers = f.maxPlayers;
        out.currentPlayers = f.currentPlayers;
        // The text has to fill the rest exactly. With nameChars 5 the datagram is 28 + 32 + 10 =
        // 70 bytes; at 69 this read fails, and at 71 a byte is left over and done() is false.
        out.text = r.text(f.nameChars, kMaxNameChars);
        break;
    }
    case DatagramKind::NatQuery: {
        const auto f = r.get<NatQueryFixed>();
        if (f.reserved != 0)
            return Check::Refused;
        out.text = r.text(f.userChars, kMaxUserStringChars);
        break;
    }
    case DatagramKind::NatAnswer: {
        const auto f = r.get<NatAnswerFixed>();
        if (f.reserved != 0)
            return Check::Refused;
        // A plain byte copy in both directions keeps the address in network order; converting it
        // here would reverse it for the users of Datagram.
        std::memcpy(&out.ipv4, f.ipv4, 4);
        out.port = f.port;
        break;
    }
    default: return Check::Refused;
    }
    return r.done() ? Check::Accepted : Check::Refused;
}

std::vector<std::uint8_t> EncodeDatagram(const Datagram& d)
{
    // Zeroed so that the reserved field goes out as 0, which ParseDatagram insists on. The fixed
    // parts below are zeroed for the same reason.
    DatagramHeader h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kVersion;
    h.kind = static_cast<std::uint8_t>(d.kind);
    h.application = kApplicationGuid;
    h.nonce = d.nonce;
    Writer w;
    w.put(h);
    switch (d.kind) {
    case DatagramKind::EnumResponse: {
        EnumResponseFixed f{};
        f.instance = d.instance;
        f.flags = d.flags;
        f.maxPlayers = d.maxPlayers;
        f.currentPlayers = d.currentPlayers;
        f.nameChars = static_cast<std::uint16_t>(d.text.size());
        w.put(f).text(d.text);
        break;
    }
    case DatagramKind::NatQuery: {
        NatQueryFixed f{};
        f.userChars = static_cast<std::uint16_t>(d.text.size());
        w.put(f).text(d.text);
        break;
    }
    case DatagramKind::NatAnswer: {
        NatAnswerFixed f{};
        std::memcpy(f.ipv4, &d.ipv4, 4);
        f.port = d.port;
        w.put(f);
        break;
    }
    // EnumQuery and NatRefused consist of the header alone.
    default: break;
    }
    return w.take();
}

bool ParseMessage(const std::uint8_t* data, std::size_t size, Message& out)
{
    if (!data || size < sizeof(MessageHeader) || size > kMaxMessageSize)
        return false;
    Reader r(data, size);
    const auto h = r.get<MessageHeader>();
    if (h.version != kVersion || h.reserved != 0)
        return false;
    out = Message{};
    out.type = static_cast<MessageType>(h.type);
    // Only Data has a channel, so any other type must carry 0 there.
    if (h.channel != 0 && out.type != MessageType::Data)
        return false;
    switch (out.type) {
    case MessageType::JoinRequest:
        out.application = r.get<Guid>();
        out.instance = r.get<Guid>();
        getInfo(r, out);
        // Values can be tested before done() because a read past the end yields zeros, not stray
        // memory.
        if (out.application != kApplicationGuid)
            return false;
        break;
    case MessageType::JoinAccept: {
        out.id = r.get<PlayerId>();
        out.hostId = r.get<PlayerId>();
        out.instance = r.get<Guid>();
        out.flags = r.get<std::uint32_t>();
        out.maxPlayers = r.get<std::uint32_t>();
        out.sessionName = r.text(r.get<std::uint16_t>(), kMaxNameChars);
        getInfo(r, out);
        const auto count = r.get<std::uint16_t>();
        // The list leaves out the joiner, so it must be shorter than kMaxPlayers. Testing the
        // count here also bounds the loop below. Joiner and host are two different players, so
        // their ids must be set and differ.
        if (count >= kMaxPlayers || out.id == 0 || out.hostId == 0 || out.id == out.hostId)
            return false;
        for (std::uint16_t i = 0; i < count; ++i)
            out.members.push_back(getEntry(r));
        break;
    }
    case MessageType::JoinRefused: out.result = r.get<HRESULT>(); break;
    case MessageType::MemberAnnounce: out.members.push_back(getEntry(r)); break;
    case MessageType::Hello:
        out.application = r.get<Guid>();
        out.instance = r.get<Guid>();
        out.id = r.get<PlayerId>();
        getInfo(r, out);
        if (out.application != kApplicationGuid || out.id == 0)
            return false;
        break;
    case MessageType::HelloAck:
        out.id = r.get<PlayerId>();
        getInfo(r, out);
        if (out.id == 0)
            return false;
        break;
    case MessageType::PeerInfo: getInfo(r, out); break;
    case MessageType::Data:
        out.channel = h.channel;
        // Data has no length field: the payload is whatever follows the 4-byte header, and it must
        // be between 1 and kMaxPayload bytes.
        out.data = r.rest();
        if (out.data.empty() || out.data.size() > kMaxPayload)
            return false;
        break;
    default: return false;
    }
    return r.done();
}

// Writes the fields in the order ParseMessage reads them but checks none of them, so ids, counts
// and sizes must already satisfy the parser.
std::vector<std::uint8_t> EncodeMessage(const Message& m)
{
    MessageHeader h{};
    h.version = kVersion;
    h.type = static_cast<std::uint8_t>(m.type);
    h.channel = m.type == MessageType::Data ? m.channel : 0;
    Writer w;
    w.put(h);
    switch (m.type) {
    case MessageType::JoinRequest:
        w.put(m.application).put(m.instance);
        putInfo(w, m);
        break;
    case MessageType::JoinAccept:
        w.put(m.id).put(m.hostId).put(m.instance).put(m.flags).put(m.maxPlayers);
        w.put(static_cast<std::uint16_t>(m.sessionName.size())).text(m.sessionName);
        putInfo(w, m);
        w.put(static_cast<std::uint16_t>(m.members.size()));
        for (const MemberEntry& e : m.members)
            putEntry(w, e);
        break;
    case MessageType::JoinRefused: w.put(m.result); break;
    case MessageType::MemberAnnounce:
        // With no member only the header goes out, which ParseMessage refuses as too short.
        if (!m.members.empty())
            putEntry(w, m.members.front());
        break;
    case MessageType::Hello:
        w.put(m.application).put(m.instance).put(m.id);
        putInfo(w, m);
        break;
    case MessageType::HelloAck:
        w.put(m.id);
        putInfo(w, m);
        break;
    case MessageType::PeerInfo: putInfo(w, m); break;
    case MessageType::Data: w.bytes(m.data); break;
    }
    return w.take();
}

} // namespace platform::peer::wire
