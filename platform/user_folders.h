// The user's folders, found by one rule for every part of the program (the
// settings, the key file, the registry, the work folder): the home is $HOME
// when it is absolute, else the password database's home; the configuration
// folder is $XDG_CONFIG_HOME when it is absolute, else <home>/.config, and
// the state folder $XDG_STATE_HOME, else <home>/.local/state (a relative
// XDG value is invalid and ignored). With no home known there is no folder:
// the caller names what it uses then.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

enum class UserFolderKind { Config, State };

// The folder of `kind`, or `whenNone` ("" for "no folder") when the user
// has no home.
inline std::string UserFolder(UserFolderKind kind, const std::string& whenNone)
{
    const auto absolute = [](const char* path) { return path != nullptr && path[0] == '/'; };
    const bool config = kind == UserFolderKind::Config;
    if (const char* xdg = std::getenv(config ? "XDG_CONFIG_HOME" : "XDG_STATE_HOME"); absolute(xdg))
        return xdg;
    const char* below = config ? "/.config" : "/.local/state";
    if (const char* home = std::getenv("HOME"); absolute(home))
        return home + std::string(below);
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        absolute(found->pw_dir))
        return found->pw_dir + std::string(below);
    return whenNone;
}

} // namespace platform
