/*
 * Keeps a service provider id and a map of typed byte strings, and checks a component's size
 * against its type on the way in. The typed helpers store through AddComponent and read the map
 * directly, relying on those checks instead of repeating them. Widen and Narrow stand apart and
 * convert text unit by unit.
 */
#include "platform/peer/address.h"

namespace platform::peer {

HRESULT Address::SetSP(const Guid& serviceProvider)
{
    if (serviceProvider != CLSID_DP8SP_TCPIP)
        return DPNERR_INVALIDPARAM;
    sp_ = serviceProvider;
    return S_OK;
}

HRESULT Address::GetSP(Guid* serviceProvider) const
{
    if (!serviceProvider)
        return E_POINTER;
    if (!sp_)
        return DPNERR_DOESNOTEXIST;
    *serviceProvider = *sp_;
    return S_OK;
}

HRESULT Address::AddComponent(const char* name, const void* data, std::uint32_t size, std::uint32_t dataType)
{
    // Null data passes only with size 0, which the STRING, DWORD and GUID cases then refuse, so
    // just BINARY components can be empty.
    if (!name || !*name || (!data && size) || size > kMaxComponentSize)
        return DPNERR_INVALIDPARAM;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    switch (dataType) {
    case DPNA_DATATYPE_STRING:
        // The size tests come first because the two reads index back from the end. "ab" arrives as
        // 6 bytes, with bytes 4 and 5 both zero.
        if (size < 2 || size % 2 || bytes[size - 1] || bytes[size - 2])
            return DPNERR_INVALIDPARAM;
        break;
    case DPNA_DATATYPE_DWORD:
        if (size != 4)
            return DPNERR_INVALIDPARAM;
        break;
    case DPNA_DATATYPE_GUID:
        if (size != sizeof(Guid))
            return DPNERR_INVALIDPARAM;
        break;
    case DPNA_DATATYPE_BINARY: break;
    default: return DPNERR_INVALIDPARAM;
    }
    components_[name] = Component{dataType, std::vector<std::uint8_t>(bytes, bytes + size)};
    return S_OK;
}

HRESULT Address::GetComponentByName(const char* name, void* buffer, std::uint32_t* size,
                                    std::uint32_t* dataType) const
{
    if (!name || !size || !dataType)
        return E_POINTER;
    const auto it = components_.find(name);
    if (it == components_.end())
        return DPNERR_DOESNOTEXIST;
    const Component& c = it->second;
    const auto need = static_cast<std::uint32_t>(c.bytes.size());
    *dataType = c.type;
    // The type is already reported here, so a first call with a null buffer learns both type and
    // size.
    if (!buffer || *size < need) {
        *size = need;
        return DPNERR_BUFFERTOOSMALL;
    }
    *size = need;
    if (need)
        std::memcpy(buffer, c.bytes.data(), need);
    return S_OK;
}

HRESULT Address::addString(const char* name, const std::u16string& text)
{
    // The copy gains the NUL that AddComponent demands: three characters become four units, 8
    // bytes.
    std::u16string terminated = text;
    terminated.push_back(u'\0');
    return AddComponent(name, terminated.data(), static_cast<std::uint32_t>(terminated.size() * 2),
                        DPNA_DATATYPE_STRING);
}

HRESULT Address::addDword(const char* name, std::uint32_t value)
{
    return AddComponent(name, &value, sizeof value, DPNA_DATATYPE_DWORD);
}

std::optional<std::u16string> Address::string(const char* name) const
{
    const auto it = components_.find(name);
    if (it == components_.end() || it->second.type != DPNA_DATATYPE_STRING)
        return std::nullopt;
    const std::vector<std::uint8_t>& b = it->second.bytes;
    // The stored NUL is left off: 6 bytes give 6 / 2 - 1 = 2 characters. AddComponent refuses
    // strings under 2 bytes, so the subtraction cannot wrap.
    std::u16string text(b.size() / 2 - 1, u'\0');
    std::memcpy(text.data(), b.data(), text.size() * 2);
    return text;
}

std::optional<std::uint32_t> Address::dword(const char* name) const
{
    const auto it = components_.find(name);
    if (it == components_.end() || it->second.type != DPNA_DATATYPE_DWORD)
        return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, it->second.bytes.data(), sizeof value);
    return value;
}

std::u16string Widen(const std::string& text)
{
    std::u16string wide;
    wide.reserve(text.size());
    // The unsigned type keeps bytes from 0x80 up from turning negative and passing the test.
    for (unsigned char c : text)
        wide.push_back(c < 0x80 ? char16_t(c) : u'?');
    return wide;
}

std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text)
        narrow.push_back(c < 0x80 ? char(c) : '?');
    return narrow;
}

} // namespace platform::peer
