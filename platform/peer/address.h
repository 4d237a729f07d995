// An address of the transport: a service provider and named components
// ("hostname", "port", "traversalmode", "natresolver",
// "natresolveruserstring", or any other name). Strings are UTF-16 with their
// terminating NUL counted in the size; DWORDs are 4 bytes.
#pragma once

#include "platform/peer/peer_types.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::peer {

constexpr std::uint32_t DPNA_DATATYPE_STRING = 1;
constexpr std::uint32_t DPNA_DATATYPE_DWORD = 2;
constexpr std::uint32_t DPNA_DATATYPE_GUID = 3;
constexpr std::uint32_t DPNA_DATATYPE_BINARY = 4;

constexpr char DPNA_KEY_HOSTNAME[] = "hostname";
constexpr char DPNA_KEY_PORT[] = "port";
constexpr char DPNA_KEY_TRAVERSALMODE[] = "traversalmode";
constexpr char DPNA_KEY_NAT_RESOLVER[] = "natresolver";
constexpr char DPNA_KEY_NAT_RESOLVER_USER_STRING[] = "natresolveruserstring";
constexpr std::uint32_t DPNA_TRAVERSALMODE_PORTRECOMMENDED = 2;

// Longest component the address keeps, in bytes.
constexpr std::uint32_t kMaxComponentSize = 4096;

// A copy is a duplicate: addresses are plain values.
class Address {
  public:
    HRESULT SetSP(const Guid& serviceProvider);
    HRESULT GetSP(Guid* serviceProvider) const;
    // Replaces a component of the same name. Strings must end in NUL and
    // have an even size; DWORDs must be 4 bytes.
    HRESULT AddComponent(const char* name, const void* data, std::uint32_t size, std::uint32_t dataType);
    // *size in: buffer bytes, out: the component's size. DPNERR_DOESNOTEXIST
    // when absent, DPNERR_BUFFERTOOSMALL (size set) when it does not fit.
    HRESULT GetComponentByName(const char* name, void* buffer, std::uint32_t* size,
                               std::uint32_t* dataType) const;

    // Convenience forms of the two above.
    HRESULT addString(const char* name, const std::u16string& text);
    HRESULT addDword(const char* name, std::uint32_t value);
    std::optional<std::u16string> string(const char* name) const;
    std::optional<std::uint32_t> dword(const char* name) const;

  private:
    struct Component {
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
    };
    std::optional<Guid> sp_;
    std::map<std::string, Component> components_;
};

// UTF-16 <-> 8-bit text for host names (ASCII only; other units become '?').
std::u16string Widen(const std::string& text);
std::string Narrow(const std::u16string& text);

} // namespace platform::peer
