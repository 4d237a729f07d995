// Window files and the settings file. The input is parsed as a window file;
// then it is read as INI text: a few keys are looked up and one is set, and
// setting a key must keep every other key as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "require.h"

#include "host/ini_file.h"
#include "host/window_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    host::WindowState window;
    std::string error;
    if (!host::parseWindowFile(text, window, error))
        require(!error.empty(), "a refused window file says why");

    const char* const keys[][2] = {
        {"Corvane", "Callsign"}, {"Corvane", "Password"}, {"Corvane", "Server"}, {"Other", "Key"}};
    for (const auto& key : keys)
        host::iniLookup(text, key[0], key[1]);

    const std::string changed = host::iniAssign(text, "Corvane", "Callsign", "ABC123");
    const auto value = host::iniLookup(changed, "Corvane", "Callsign");
    require(value && *value == "ABC123", "an assigned key reads back");
    for (const auto& key : keys) {
        if (std::string(key[1]) == "Callsign")
            continue;
        require(host::iniLookup(text, key[0], key[1]) == host::iniLookup(changed, key[0], key[1]),
                "other keys stay");
    }
    return 0;
}
