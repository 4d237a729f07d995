// The host's folders and files: where its plug-in, data, settings and
// libraries are by default, the work folder it runs in, and the settings
// file as it is found at start.
#include "host/host_state.h"
#include "host/ini_file.h"
#include "platform/user_folders.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

bool isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string executableDir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// What this build was made with: its plug-in, the source tree's data
// folder and its library folder (null in a build without them).
#ifdef CORVANE_HOST_BUILD_PLUGIN
constexpr const char* kBuildPlugin = CORVANE_HOST_BUILD_PLUGIN;
#else
constexpr const char* kBuildPlugin = nullptr;
#endif
#ifdef CORVANE_HOST_SOURCE_DATA
constexpr const char* kSourceData = CORVANE_HOST_SOURCE_DATA;
#else
constexpr const char* kSourceData = nullptr;
#endif
#ifdef CORVANE_HOST_BUILD_LIBRARIES
constexpr const char* kBuildLibraries = CORVANE_HOST_BUILD_LIBRARIES;
#else
constexpr const char* kBuildLibraries = nullptr;
#endif

// The installed path when it is there, else the build's.
std::string installedOrBuilt(const std::string& installed, bool there, const char* built)
{
    return there || built == nullptr ? installed : built;
}

std::string defaultPluginPath()
{
    const std::string beside = executableDir() + "/libcorvane.so";
    return installedOrBuilt(beside, isFile(beside), kBuildPlugin);
}

std::string defaultDataDir()
{
    const std::string installed = executableDir() + "/../share/corvane";
    return installedOrBuilt(installed, isDirectory(installed), kSourceData);
}

std::string defaultSettingsFile()
{
    return platform::UserFolder(platform::UserFolderKind::Config, ".") + "/corvane-host/host.ini";
}

std::string defaultWorkDir()
{
    return platform::UserFolder(platform::UserFolderKind::State, ".") + "/corvane-host";
}

std::string defaultLibraryDir()
{
    const std::string beside = executableDir() + "/lib";
    return installedOrBuilt(beside, isDirectory(beside), kBuildLibraries);
}

bool makeFolders(const std::string& path, std::string& error)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

// Links in `work` to each entry of `data`: the plug-in opens some of its
// files by their bare names in the folder it runs in. A link left by an
// earlier run is renewed; anything else of that name is left alone.
std::vector<std::string> linkDataEntries(const std::string& data, const std::string& work)
{
    std::vector<std::string> failures;
    DIR* dir = opendir(data.c_str());
    if (!dir)
        return {"cannot read the data folder " + data + ": " + std::strerror(errno)};
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "METAR")
            continue;
        const std::string link = work + "/" + name, target = data + "/" + name;
        struct stat st;
        if (lstat(link.c_str(), &st) == 0) {
            char old[4096];
            const ssize_t n = readlink(link.c_str(), old, sizeof old);
            // Another host working here on the same data keeps its link as it is.
            if (!S_ISLNK(st.st_mode) || (n > 0 && std::string(old, static_cast<std::size_t>(n)) == target))
                continue;
            unlink(link.c_str());
        }
        if (symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST)
            failures.push_back("cannot link " + link + ": " + std::strerror(errno));
    }
    closedir(dir);
    return failures;
}

// A settings line as the console can show it: bytes that are not printable
// as '?', and a long line cut.
std::string shownLine(const std::string& line)
{
    constexpr std::size_t kShown = 80;
    std::string shown;
    for (const char c : line.substr(0, kShown))
        shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    if (line.size() > kShown)
        shown += "... (" + std::to_string(line.size()) + " bytes)";
    return shown;
}

// The settings file's lines that are neither blank, a comment, a [section]
// nor a key=value inside a section.
std::vector<std::pair<int, std::string>> unreadableSettings(const std::string& text)
{
    std::vector<std::pair<int, std::string>> faults;
    std::istringstream lines(text);
    bool inSection = false;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#')
            continue;
        const auto last = line.find_last_not_of(" \t");
        if (line[first] == '[' && line[last] == ']' && last > first) {
            inSection = true;
            continue;
        }
        const auto eq = line.find('=', first);
        if (!inSection || eq == std::string::npos || eq == first)
            faults.emplace_back(number, line);
    }
    return faults;
}

} // namespace

void fillDefaultPaths(HostOptions& options)
{
    if (options.pluginPath.empty())
        options.pluginPath = defaultPluginPath();
    if (options.dataDir.empty())
        options.dataDir = defaultDataDir();
    if (options.settingsFile.empty())
        options.settingsFile = defaultSettingsFile();
    if (options.workDir.empty())
        options.workDir = defaultWorkDir();
    if (options.libraryDir.empty())
        options.libraryDir = defaultLibraryDir();
}

void reportSettingsFaults(StandInHost::Impl& d)
{
    std::string settings, unreadable;
    if (!readExistingFile(d.options.settingsFile, settings, unreadable))
        d.print("host: settings file " + d.options.settingsFile + " cannot be read (" + unreadable +
                "): every setting has its default and none is saved");
    for (const auto& [number, line] : unreadableSettings(settings))
        d.print("host: settings file " + d.options.settingsFile + " line " + std::to_string(number) +
                " cannot be read and is passed over: \"" + shownLine(line) + "\"");
}

bool StandInHost::enterWorkDir(std::string& error)
{
    const std::string& work = impl_->options.workDir;
    if (!makeFolders(work + "/METAR", error))
        return false;
    for (const auto& failure : linkDataEntries(impl_->options.dataDir, work))
        print("host: " + failure);
    if (chdir(work.c_str()) != 0) {
        error = "cannot work in " + work + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string StandInHost::workDir() const
{
    return impl_->options.workDir;
}

std::string StandInHost::libraryDir() const
{
    return impl_->options.libraryDir;
}

std::string StandInHost::settingsText() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return readWholeFile(impl_->options.settingsFile);
}

std::string StandInHost::settingsPath() const
{
    return impl_->options.settingsFile;
}

std::string StandInHost::dataDir() const
{
    return impl_->options.dataDir;
}

} // namespace host
