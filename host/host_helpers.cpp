/*
 * Small services for the operations: one switches check states in the shared window state, the
 * other two work only on their arguments. A file name is walked part by part down from the data
 * folder, and an empty result means it was refused or not found.
 */
#include "host/host_helpers.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace host {

void setCheck(StandInHost::Impl& d, Tag window, ComponentState& c, int on)
{
    // A check state is on or off: any other number counts as on.
    on = on != 0 ? 1 : 0;
    c.check = c.buttonState = on;
    if (c.kind != "radio" || on == 0)
        return;
    // The button itself is skipped by its tag; radio buttons of other groups keep their state.
    for (auto& other : d.windows[window].components)
        if (other.kind == "radio" && other.tag != c.tag && other.group == c.group)
            other.check = other.buttonState = 0;
}

void copyOut(const std::string& text, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    // One byte stays free for the terminator: "KSFO" with size 4 is copied as "KSF".
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string resolveDataFile(const std::string& dataDir, const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return {};
    std::string path = dataDir;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto end = name.find_first_of("/\\", start);
        const std::string part =
            name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Going one past the name's end stops the loop after the last part.
        start = end == std::string::npos ? name.size() + 1 : end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return {};
        struct stat st;
        std::string next = path + "/" + part;
        if (stat(next.c_str(), &st) != 0) {
            // Not there by exact name: look for it ignoring case.
            next.clear();
            if (DIR* dir = opendir(path.c_str())) {
                while (dirent* e = readdir(dir))
                    if (strcasecmp(e->d_name, part.c_str()) == 0) {
                        next = path + "/" + e->d_name;
                        // The first match in directory order wins when several names differ only
                        // in case.
                        break;
                    }
                closedir(dir);
            }
            if (next.empty())
                return {};
        }
        path = next;
    }
    struct stat st;
    // A folder is no result: the name "." leaves path at the data folder and gives an empty
    // string.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
}

} // namespace host
