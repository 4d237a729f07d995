/*
 * Keeps registry keys and values in one text file, with a [path] line for each key and name=value
 * lines below it. An open key is only a number mapped to its path: openKey checks that the section
 * exists, and each queryValue reads the file again, so it sees what setValue has written since.
 * setValue edits the lines that lookUp returns and replaces the whole file. g_mutex guards the
 * globals and is held across each read and rewrite, so concurrent calls in this process do not
 * lose changes.
 */
#include "platform/registry/registry.h"
#include "platform/user_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::registry {
namespace {

std::mutex g_mutex;
std::string g_file;
std::map<Key, std::string> g_open; // open key -> its full path
// closeKey does not give numbers back, so a closed key is not mistaken for a newer one.
Key g_nextKey = 1;

std::string defaultFile()
{
    return platform::UserFolder(platform::UserFolderKind::Config, ".") + "/corvane/registry.txt";
}

// Any value but the two predefined roots has no name, which openKey and setValue report as
// kInvalidHandle.
std::optional<std::string> rootName(Key root)
{
    if (root == kLocalMachine)
        return std::string("HKEY_LOCAL_MACHINE");
    if (root == kCurrentUser)
        return std::string("HKEY_CURRENT_USER");
    return std::nullopt;
}

// "a\\b\\c" with doubled, leading and trailing separators dropped; '/'
// counts as a separator too.
std::string normalPath(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '/')
            c = '\\';
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    if (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

bool same(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Strips '\r' as well, so a file with CRLF line ends reads the same.
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A file that cannot be opened reads as empty text, so before the first setValue there are simply
// no keys.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the file, and where the key's section and the value are.
struct Lookup {
    std::vector<std::string> lines;
    bool keyFound = false;
    std::size_t keyEnd = 0; // the line after the key's last line
    long valueLine = -1;    // the value's line, if any
    std::string value;
};

// Scans every line without stopping at a match, so if a section or value occurs twice the last one
// counts. Sections must match the full path, ignoring case; a subkey's section does not count as
// its parent's.
Lookup lookUp(const std::string& text, const std::string& key, const std::string& name)
{
    Lookup l;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        l.lines.push_back(line);
    bool inKey = false;
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
        const std::string t = trimmed(l.lines[i]);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            inKey = same(normalPath(t.substr(1, t.size() - 2)), key);
            if (inKey) {
                l.keyFound = true;
                l.keyEnd = i + 1;
            }
            continue;
        }
        if (!inKey)
            continue;
        // Blank lines do not move the end. With [A], x=1, an empty line and [B], keyEnd for A is
        // 2, so a new value lands right after x=1 and the gap before [B] stays.
        if (!t.empty())
            l.keyEnd = i + 1;
        const auto eq = t.find('=');
        if (eq == std::string::npos || t[0] == ';' || t[0] == '#')
            continue;
        // Split at the first '=', so a value may contain further ones.
        if (same(trimmed(t.substr(0, eq)), name)) {
            l.valueLine = static_cast<long>(i);
            l.value = trimmed(t.substr(eq + 1));
        }
    }
    return l;
}

// A null or empty name means the key's default value, stored under "@".
std::string valueName(const char* name)
{
    return name && name[0] ? std::string(name) : std::string("@");
}

// The caller must hold g_mutex. It is not recursive, so code that already holds it uses this
// function, not filePath().
std::string currentFile()
{
    return g_file.empty() ? defaultFile() : g_file;
}

bool makeFolders(const std::string& file)
{
    // Starts at 1 to skip the leading slash: /a/b/c.txt creates /a and then /a/b. A folder that
    // already exists is no error.
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        if (mkdir(file.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    return true;
}

// A temporary file beside it, then a rename, so a reader never sees half a file.
bool replaceFile(const std::string& path, const std::string& text)
{
    if (!makeFolders(path))
        return false;
    const std::string temp = path + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Flushed before the rename, so that after a crash the final name does not refer to text that
    // never reached the disk.
    const bool synced = fsync(fd) == 0;
    close(fd);
    if (!written || !synced || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

long openKey(Key root, const char* subKey, Key* result)
{
    if (!subKey || !result)
        return kInvalidParameter;
    const auto rootText = rootName(root);
    if (!rootText)
        return kInvalidHandle;
    // An empty subKey leaves just the root's name, because normalPath drops the trailing
    // separator.
    const std::string path = normalPath(*rootText + "\\" + subKey);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!lookUp(readAll(currentFile()), path, "@").keyFound)
        return kFileNotFound;
    *result = g_nextKey++;
    g_open[*result] = path;
    return kSuccess;
}

long queryValue(Key key, const char* name, char* data, std::uint32_t* size)
{
    if (!size)
        return kInvalidParameter;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_open.find(key);
    if (it == g_open.end())
        return kInvalidHandle;
    const Lookup l = lookUp(readAll(currentFile()), it->second, valueName(name));
    if (l.valueLine < 0)
        return kFileNotFound;
    // Includes the terminating zero, so "abc" needs 4. The size is handed back even when data is
    // null or too small, which lets a caller ask first and allocate after.
    const std::uint32_t needed = static_cast<std::uint32_t>(l.value.size() + 1);
    const std::uint32_t room = *size;
    *size = needed;
    if (!data)
        return kSuccess;
    if (room < needed)
        return kMoreData;
    std::memcpy(data, l.value.c_str(), needed);
    return kSuccess;
}

long closeKey(Key key)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // erase returns 0 for an unknown key, so closing a key twice gives kInvalidHandle.
    return g_open.erase(key) ? kSuccess : kInvalidHandle;
}

long setValue(Key root, const char* subKey, const char* name, const char* text)
{
    // A line break would split the entry, '=' in a name would move the split point, and brackets
    // could make a line read as a section header or spoil one.
    if (!subKey || !text || std::strpbrk(text, "\r\n") || (name && std::strpbrk(name, "=[]\r\n")) ||
        std::strpbrk(subKey, "[]\r\n"))
        return kInvalidParameter;
    const auto rootText = rootName(root);
    if (!rootText)
        return kInvalidHandle;
    const std::string path = normalPath(*rootText + "\\" + subKey);
    const std::string entry = valueName(name) + "=" + text;
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::string file = currentFile();
    Lookup l = lookUp(readAll(file), path, valueName(name));
    // Three cases: replace the value's line, add a line to the existing section, or append a new
    // section, set off by a blank line unless one is already there.
    if (l.valueLine >= 0)
        l.lines[static_cast<std::size_t>(l.valueLine)] = entry;
    else if (l.keyFound)
        l.lines.insert(l.lines.begin() + static_cast<long>(l.keyEnd), entry);
    else {
        if (!l.lines.empty() && !trimmed(l.lines.back()).empty())
            l.lines.emplace_back();
        l.lines.push_back("[" + path + "]");
        l.lines.push_back(entry);
    }
    std::string out;
    for (const auto& line : l.lines)
        out += line + "\n";
    return replaceFile(file, out) ? kSuccess : kFileNotFound;
}

void useFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // An empty path brings back the default file. Open keys stay open and are looked up in the new
    // file from then on.
    g_file = path;
}

std::string filePath()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return currentFile();
}

} // namespace platform::registry
