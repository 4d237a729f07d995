// The user's configuration folder as the desktop conventions give it:
// $XDG_CONFIG_HOME when it is absolute (a relative one is invalid and
// ignored), else ~/.config, else the current folder.
#pragma once

#include <cstdlib>
#include <string>

namespace platform {

inline std::string UserConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0])
        return std::string(home) + "/.config";
    return ".";
}

} // namespace platform
