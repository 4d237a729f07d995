// The settings operations: keys of the host's settings file, read at each
// call and written by replacing the file.
#include "host/host_helpers.h"
#include "host/host_ops.h"
#include "host/ini_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace host {

// --- Settings ---------------------------------------------------------------

namespace {

// Names and values that would break the file's line structure are refused.
bool writable(StandInHost::Impl& d, const std::string& section, const std::string& k,
              const std::string& value)
{
    const char* why = nullptr;
    if (section.empty() || section.find_first_of("[]\r\n") != std::string::npos)
        why = "bad section name";
    else if (k.empty() || k.find_first_of("=[;#\r\n") != std::string::npos)
        why = "bad key name";
    else if (value.find_first_of("\r\n") != std::string::npos)
        why = "a value may not hold a line break";
    if (why)
        d.print("host: settings write [" + section + "] " + k + " refused: " + why);
    return !why;
}

std::optional<std::string> readSetting(StandInHost::Impl& d, const char* section, const char* k)
{
    if (!section || !k)
        return std::nullopt;
    Lock lock(d.mutex);
    return iniLookup(readWholeFile(d.options.settingsFile), section, k);
}

void writeSetting(StandInHost::Impl& d, const std::string& section, const std::string& k,
                  const std::string& value)
{
    if (!writable(d, section, k, value))
        return;
    Lock lock(d.mutex);
    // A file that is there but cannot be read is never written over: the
    // new text would hold this one key and lose every other line.
    std::string stored, error;
    if (!readExistingFile(d.options.settingsFile, stored, error)) {
        d.print("host: settings write [" + section + "] " + k + " refused: the settings file " +
                d.options.settingsFile + " cannot be read (" + error + ")");
        return;
    }
    const std::string text = iniAssign(stored, section, k, value);
    if (!replaceFileAtomically(d.options.settingsFile, text, error))
        d.print("host: cannot save the settings: " + error);
}

} // namespace

int opReadIniInt(const char* section, const char* k, int* value)
{
    StandInHost::Impl* d = currentState();
    if (!d || !value)
        return 0;
    const auto text = readSetting(*d, section, k);
    if (!text)
        return 0;
    const char* s = text->c_str();
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s)
        return 0; // not a number: the preset stays
    *value = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
    return 1;
}

int opReadIniString(const char* section, const char* k, char* buffer, int size)
{
    StandInHost::Impl* d = currentState();
    if (!d || !buffer || size <= 0)
        return 0;
    const auto text = readSetting(*d, section, k);
    if (!text)
        return 0;
    copyOut(*text, buffer, size);
    return 1;
}

void opWriteIniInt(const char* section, const char* k, const int* value)
{
    StandInHost::Impl* d = currentState();
    if (d && section && k && value)
        writeSetting(*d, section, k, std::to_string(*value));
}

void opWriteIniString(const char* section, const char* k, const char* text)
{
    StandInHost::Impl* d = currentState();
    if (d && section && k)
        writeSetting(*d, section, k, str(text));
}

} // namespace host
