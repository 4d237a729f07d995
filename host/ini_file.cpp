/*
 * Looks up and sets keys in INI text held in memory, and reads and replaces whole files on disk.
 * The two halves meet only in the caller, who reads the text, passes it through iniAssign and
 * hands the result to replaceFileAtomically. Lookup and assignment share the same line helpers, so
 * they agree on what counts as a section or a key. A replacement writes a locked temp file and
 * renames it over the target; removeStaleTempFiles uses that lock to tell an abandoned temp file
 * from one still being written.
 */
#include "host/ini_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host {
namespace {

// Taking "\r" as a blank lets files with CRLF line ends match like the others. A string of blanks
// alone gives "".
std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Cuts at "\n" and leaves a "\r" on its line, so iniAssign can keep it. "a\nb" and "a\nb\n" both
// give two lines: a final newline starts no empty line.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The section a line opens, if it is a section header.
std::optional<std::string> sectionOf(const std::string& line)
{
    // "[ Main ]" gives "Main". The size test comes first because front() and back() need a string
    // that is not empty.
    const std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return trim(t.substr(1, t.size() - 2));
    return std::nullopt;
}

// The key of a key=value line (comments and other lines have none).
std::optional<std::string> keyOf(const std::string& line)
{
    const std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[')
        return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return trim(t.substr(0, eq));
}

} // namespace

// The first match in the text wins, and a section that appears twice is searched in both places.
// Keys ahead of the first header belong to no section and are not found.
std::optional<std::string> iniLookup(const std::string& text, const std::string& section,
                                     const std::string& key)
{
    bool inSection = false;
    for (const auto& line : splitLines(text)) {
        if (auto s = sectionOf(line)) {
            inSection = sameIgnoringCase(*s, section);
            continue;
        }
        if (!inSection)
            continue;
        // Only the first '=' divides the line, so "a=b=c" has the key "a" and the value "b=c".
        if (auto k = keyOf(line); k && sameIgnoringCase(*k, key))
            return trim(line.substr(line.find('=') + 1));
    }
    return std::nullopt;
}

std::string iniAssign(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value)
{
    std::vector<std::string> lines = splitLines(text);
    // The first line decides the line ends of added lines: if it ends in "\r", they do too.
    const bool crlf = !lines.empty() && !lines[0].empty() && lines[0].back() == '\r';
    const std::string eol = crlf ? "\r" : "";
    bool inSection = false, done = false;
    std::size_t insertAt = std::string::npos; // after the last key or header of the section
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        if (auto s = sectionOf(lines[i])) {
            inSection = sameIgnoringCase(*s, section);
            if (inSection)
                insertAt = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        // Blank lines do not move the insertion point. With "[A]", "x=1", "", "[B]" it stays at 2,
        // so a new key lands right below "x=1" and the gap before [B] is kept. Comment lines do
        // move it.
        if (!trim(lines[i]).empty())
            insertAt = i + 1;
        if (auto k = keyOf(lines[i]); k && sameIgnoringCase(*k, key)) {
            const bool cr = !lines[i].empty() && lines[i].back() == '\r';
            // The key keeps the file's own spelling and the line its own ending, but blanks around
            // '=' go: "Name = x" becomes "Name=value".
            lines[i] = *k + "=" + value + (cr ? "\r" : "");
            done = true;
        }
    }
    if (!done) {
        if (insertAt != std::string::npos) {
            lines.insert(lines.begin() + static_cast<long>(insertAt), key + "=" + value + eol);
        } else {
            // A new section is set off by a blank line, unless the text is empty or already ends
            // in one.
            if (!lines.empty() && !trim(lines.back()).empty())
                lines.push_back(eol);
            lines.push_back("[" + section + "]" + eol);
            lines.push_back(key + "=" + value + eol);
        }
    }
    // Each line gets its "\n" back, so a last line that had none gains one.
    std::string result;
    for (const auto& line : lines)
        result += line + "\n";
    return result;
}

// The error is dropped, so an unreadable file looks like a missing or empty one. Where that
// matters, as before writing the text back, call readExistingFile.
std::string readWholeFile(const std::string& path)
{
    std::string text, error;
    readExistingFile(path, text, error);
    return text;
}

bool readExistingFile(const std::string& path, std::string& text, std::string& error)
{
    text.clear();
    // Closes the file on every way out of the function, the early returns included.
    struct Descriptor {
        int fd;
        ~Descriptor()
        {
            if (fd >= 0)
                close(fd);
        }
    } file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT)
            return true;
        error = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(file.fd, buffer, sizeof buffer);
        // A signal that arrives before any data was read is no failure: the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            // Half a file must not pass for a whole one, so what was read so far is thrown away.
            text.clear();
            return false;
        }
        if (n == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

namespace {

// Makes the parents first: for "/a/b/c" it goes up until a folder exists, then creates downwards.
// A path that exists but is no folder gives false.
bool makeFolders(const std::string& folder)
{
    if (folder.empty())
        return true;
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash)))
        return false;
    // Another process may have made the folder since the stat above, so EEXIST counts as success.
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Closes a descriptor and removes a temp file unless released.
struct TempFile {
    int fd = -1;
    // Empty means there is no file to remove; clearing it is how a finished file is released.
    std::string path;
    ~TempFile()
    {
        if (fd >= 0)
            close(fd);
        if (!path.empty())
            unlink(path.c_str());
    }
};

// mkostemp replaces the six X's, so "a.ini" gives a name like "a.ini.Ab12Cd". isTempNameOf relies
// on this shape: change the suffix, the length and that test together.
constexpr const char* kTempSuffix = ".XXXXXX";
constexpr std::size_t kTempRandomLength = 6;

// A temp file beside `path`, mode 0600 whatever the replaced file had (the
// settings hold the sealed password), locked while it is written so that a
// host starting meanwhile leaves it alone. A lock won after such a host had
// removed the file is on a file that is gone: then another is made.
bool openLockedTemp(const std::string& path, TempFile& temp)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = path + kTempSuffix;
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        // Handed to `temp` at once, so that the destructor closes and removes the file if a step
        // below fails.
        temp.fd = fd;
        temp.path = name;
        struct stat st;
        if (fchmod(fd, 0600) != 0 || flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0)
            return false;
        // A link count of 0 means the name was removed between mkostemp and flock.
        if (st.st_nlink > 0)
            return true;
        close(fd);
        temp.fd = -1;
        // The name is no longer ours, so the destructor must not unlink it.
        temp.path.clear();
    }
    // The caller builds its message from errno, which no failed call has set here.
    errno = EAGAIN;
    return false;
}

// True for a name that mkostemp made from `base` + kTempSuffix.
bool isTempNameOf(const std::string& name, const std::string& base)
{
    // For the base "a.ini" the name must have 5 + 1 + 6 = 12 characters, so the file itself and
    // "a.ini.bak" do not match.
    if (name.size() != base.size() + 1 + kTempRandomLength || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return false;
    for (std::size_t i = base.size() + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace

std::vector<std::string> removeStaleTempFiles(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> removed;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return removed;
    while (const dirent* entry = readdir(dir.get())) {
        if (!isTempNameOf(entry->d_name, base))
            continue;
        const std::string stale = folder + "/" + entry->d_name;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a FIFO
        // of that name. The lock is then only tried: if a writer holds it, the file is left alone.
        const int fd = open(stale.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st;
        // Removed under the lock, so that a writer that wins it next sees
        // its file gone.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            unlink(stale.c_str()) == 0)
            removed.push_back(stale);
        close(fd);
    }
    return removed;
}

// Until the rename, every failure leaves the old file untouched and `temp` removes the new one. A
// reader that opens `path` meanwhile gets the old content or the new, not a mixture.
bool replaceFileAtomically(const std::string& path, const std::string& content, std::string& error)
{
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (!makeFolders(folder)) {
        error = "cannot create the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    TempFile temp;
    if (!openLockedTemp(path, temp)) {
        error = "cannot create a temp file next to " + path + ": " + std::strerror(errno);
        return false;
    }
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = write(temp.fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + temp.path + ": " + std::strerror(errno);
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The descriptor is closed whether or not fsync succeeded.
    const bool synced = fsync(temp.fd) == 0;
    const int fd = temp.fd;
    // Cleared before the close, so that the destructor does not close the same number again, which
    // might by then belong to another file.
    temp.fd = -1;
    if (close(fd) != 0 || !synced) {
        error = "cannot save " + temp.path + ": " + std::strerror(errno);
        return false;
    }
    // rename replaces the target in one step only within one file system, which is why the temp
    // file is made in the same folder.
    if (rename(temp.path.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        return false;
    }
    // The temp name no longer exists after the rename; nothing is left for the destructor to
    // unlink.
    temp.path.clear();
    // The rename itself must reach the disk too.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // A folder that cannot be opened or synced is not reported, as the new content is already in
    // place.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

} // namespace host
