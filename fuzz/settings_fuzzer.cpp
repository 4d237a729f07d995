// The settings file as the plug-in reads it at load and at connection: the
// input is the file's text; the pilot's identity (with the protected
// password) and the other settings are read from it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "core/password.h"
#include "core/settings.h"
#include "fuzz_host.h"
#include "require.h"

namespace {

template <std::size_t N> bool terminated(const char (&buffer)[N])
{
    return std::memchr(buffer, '\0', N) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    host::StandInHost& host = corvane_fuzz::FuzzHost();
    {
        // The key file exists, so protected values are really opened.
        static const bool keyMade = [] {
            std::string stored;
            return ProtectPassword("secret", stored).ok;
        }();
        require(keyMade, "password key made");
    }
    {
        std::ofstream out(host.settingsPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    PilotIdentity identity;
    ReadPilotIdentity(identity);
    require(terminated(identity.callsign) && terminated(identity.userId) && terminated(identity.password) &&
                terminated(identity.firstName) && terminated(identity.lastName) &&
                terminated(identity.homeBase),
            "identity fields terminated");
    ReadServerIndex();
    ReadAutoPopup();
    char address[kLastP2PDirectIpSize];
    ReadLastDirectAddress(address);
    require(terminated(address), "direct address terminated");
    for (const char* key : {kMpDistanceKey, kAutoWeatherKey, kEnableNatServerKey, kLowAiResKey})
        ReadSettingInt(key, 0);

    // Each line's text after '=' as a stored password on its own.
    for (const std::string& line : corvane_fuzz::SplitLines(data, size)) {
        const auto eq = line.find('=');
        char clear[32];
        RevealPassword(line.substr(eq == std::string::npos ? 0 : eq + 1).c_str(), clear, sizeof clear);
        require(terminated(clear), "revealed password terminated");
    }
    corvane_fuzz::ForgetRecordedOutput();
    return 0;
}
