#include "host/host_helpers.h"
#include "host/host_state.h"
#include "host/ini_file.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/user_folders.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace host {
namespace {

std::atomic<StandInHost*> g_host{nullptr};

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

std::string defaultPluginPath()
{
    const std::string beside = executableDir() + "/libcorvane.so";
    if (isFile(beside))
        return beside;
#ifdef CORVANE_HOST_BUILD_PLUGIN
    return CORVANE_HOST_BUILD_PLUGIN;
#else
    return beside;
#endif
}

std::string defaultDataDir()
{
    const std::string installed = executableDir() + "/../share/corvane";
    if (isDirectory(installed))
        return installed;
#ifdef CORVANE_HOST_SOURCE_DATA
    return CORVANE_HOST_SOURCE_DATA;
#else
    return installed;
#endif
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
    if (isDirectory(beside))
        return beside;
#ifdef CORVANE_HOST_BUILD_LIBRARIES
    return CORVANE_HOST_BUILD_LIBRARIES;
#else
    return beside;
#endif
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

// A text field of the plug-in's information record, never read past its end.
std::string infoText(const char (&field)[128])
{
    return std::string(field, strnlen(field, sizeof field));
}

} // namespace

StandInHost* currentHost()
{
    return g_host.load();
}
void setCurrentHost(StandInHost* h)
{
    g_host.store(h);
}

const ComponentState* WindowState::find(Tag component) const
{
    for (const auto& c : components)
        if (c.tag == component)
            return &c;
    return nullptr;
}

ComponentState* WindowState::find(Tag component)
{
    return const_cast<ComponentState*>(static_cast<const WindowState*>(this)->find(component));
}

bool teamSpeakModeFromText(const std::string& text, TeamSpeakMode& mode)
{
    if (text == "accept")
        mode = TeamSpeakMode::Accept;
    else if (text == "refuse")
        mode = TeamSpeakMode::Refuse;
    else if (text == "missing")
        mode = TeamSpeakMode::Missing;
    else
        return false;
    return true;
}

std::string tagToText(Tag tag)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((tag >> (24 - 8 * i)) & 0xFF);
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", tag);
            return hex;
        }
    return s;
}

Tag tagFromText(const std::string& text)
{
    if (text.size() != 4)
        return 0;
    Tag tag = 0;
    for (unsigned char c : text)
        tag = (tag << 8) | c;
    return tag;
}

FramePacer::FramePacer(double rateHz)
    : period_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / (rateHz > 0 ? rateHz : 30))))
{
}

float FramePacer::next()
{
    const auto now = Clock::now();
    if (!started_) {
        started_ = true;
        last_ = now;
        due_ = now + period_;
        return std::chrono::duration<float>(period_).count();
    }
    if (now < due_)
        std::this_thread::sleep_until(due_);
    const auto t = Clock::now();
    const float dt = std::chrono::duration<float>(t - last_).count();
    last_ = t;
    // After a long stall start afresh instead of racing to catch up.
    due_ = (t - due_ > period_) ? t + period_ : due_ + period_;
    return dt;
}

void StandInHost::Impl::print(const std::string& line)
{
    std::string clean = line;
    for (char& c : clean)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::lock_guard<std::mutex> lock(outMutex);
    lines.push_back(clean);
    *out << clean << std::endl;
}

ComponentState* StandInHost::Impl::component(Tag window, Tag tag)
{
    auto w = windows.find(window);
    if (w == windows.end())
        return nullptr;
    ComponentState* c = w->second.find(tag);
    if (!c)
        print("host: window " + tagToText(window) + " has no component " + tagToText(tag));
    return c;
}

StandInHost::StandInHost(HostOptions options) : impl_(std::make_unique<Impl>())
{
    StandInHost* expected = nullptr;
    if (!g_host.compare_exchange_strong(expected, this))
        throw std::logic_error("only one stand-in host may exist at a time");
    Impl& d = *impl_;
    d.options = std::move(options);
    if (d.options.pluginPath.empty())
        d.options.pluginPath = defaultPluginPath();
    if (d.options.dataDir.empty())
        d.options.dataDir = defaultDataDir();
    if (d.options.settingsFile.empty())
        d.options.settingsFile = defaultSettingsFile();
    if (d.options.workDir.empty())
        d.options.workDir = defaultWorkDir();
    if (d.options.libraryDir.empty())
        d.options.libraryDir = defaultLibraryDir();
    d.teamSpeak = d.options.teamSpeak;
    if (!d.options.registryFile.empty())
        platform::registry::useFile(d.options.registryFile);
    if (!(d.options.rateHz > 0 && d.options.rateHz <= 1000))
        d.options.rateHz = 30;
    d.out = d.options.out ? d.options.out : &std::cout;
    for (const std::string& stale : removeStaleTempFiles(d.options.settingsFile))
        d.print("host: removed " + stale + ", left by a host that stopped while saving the settings");
    fillOperationTable(d.table, !d.options.frameStatsFile.empty());
    if (!d.options.frameStatsFile.empty())
        d.frameStats = std::make_unique<FrameStats>();
    // The only program the plug-in starts is the voice program.
    platform::process::setStartObserver([&d](const platform::process::CommandLine& started) {
        std::string line = "voice: started " + started.program;
        for (const auto& a : started.arguments)
            line += " " + a;
        d.print(line);
    });
}

StandInHost::~StandInHost()
{
    quit();
    platform::process::setStartObserver(nullptr);
    setCurrentHost(nullptr);
}

bool StandInHost::load(std::string& error)
{
    Impl& d = *impl_;
    if (d.isLoaded) {
        error = "a plug-in is already loaded";
        return false;
    }
    const std::string& path = d.options.pluginPath;
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        error = "cannot load the plug-in " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    PluginExports e{};
    const struct {
        const char* name;
        void** slot;
    } exports[] = {
        {"DLLInitPrivate", reinterpret_cast<void**>(&e.initPrivate)},
        {"DLLGetSDKVersion", reinterpret_cast<void**>(&e.sdkVersion)},
        {"DLLGetReferenceNumber", reinterpret_cast<void**>(&e.referenceNumber)},
        {"DLLInit", reinterpret_cast<void**>(&e.init)},
        {"DLLKill", reinterpret_cast<void**>(&e.kill)},
    };
    for (const auto& x : exports) {
        *x.slot = dlsym(lib, x.name);
        if (!*x.slot) {
            error = "the plug-in " + path + " does not export " + x.name;
            dlclose(lib);
            return false;
        }
    }
    d.library = lib;
    if (!load(e, error)) {
        dlclose(lib);
        d.library = nullptr;
        return false;
    }
    return true;
}

bool StandInHost::load(const PluginExports& exports, std::string& error)
{
    Impl& d = *impl_;
    if (d.isLoaded) {
        error = "a plug-in is already loaded";
        return false;
    }
    if (!exports.initPrivate || !exports.sdkVersion || !exports.referenceNumber || !exports.init ||
        !exports.kill) {
        error = "an entry point of the plug-in is missing";
        return false;
    }
    d.exports = exports;
    return start(error);
}

bool StandInHost::start(std::string& error)
{
    Impl& d = *impl_;
    std::string settings, unreadable;
    if (!readExistingFile(d.options.settingsFile, settings, unreadable))
        print("host: settings file " + d.options.settingsFile + " cannot be read (" + unreadable +
              "): every setting has its default and none is saved");
    for (const auto& [number, line] : unreadableSettings(settings))
        print("host: settings file " + d.options.settingsFile + " line " + std::to_string(number) +
              " cannot be read and is passed over: \"" + shownLine(line) + "\"");
    const PluginExports& e = d.exports;
    const int ref = e.initPrivate(d.table, kReferenceNumber);
    if (ref != kReferenceNumber)
        print("host: DLLInitPrivate returned " + std::to_string(ref) + ", not the reference number " +
              std::to_string(kReferenceNumber));
    const int version = e.sdkVersion();
    if (version != kSdkVersion) {
        error = "the plug-in is written for interface version " + std::to_string(version) +
                "; this host runs version " + std::to_string(kSdkVersion);
        return false;
    }
    if (e.referenceNumber() != kReferenceNumber)
        print("host: DLLGetReferenceNumber does not return the reference number");
    d.callbacks = {};
    d.info = {};
    const int ok = e.init(&d.callbacks, &d.info);
    if (ok != 1) {
        error = "DLLInit failed (result " + std::to_string(ok) + ")";
        return false;
    }
    if (d.info.magic != 321)
        print("host: the plug-in information record lacks its mark 321");
    d.isLoaded = true;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        initWorld(d);
        d.user.ready = true;
    }
    print("host: loaded " + infoText(d.info.name) + " (" + infoText(d.info.versionDate) + ")");
    if (auto menu = reinterpret_cast<MenuCallbackFn>(d.callbacks.slot[kMenuCallbackSlot]))
        menu();
    return true;
}

bool StandInHost::loaded() const
{
    return impl_->isLoaded;
}

void StandInHost::quit()
{
    Impl& d = *impl_;
    // Written while the plug-in still holds its aircraft, so that the
    // resident size is the one of a full sky.
    if (d.frameStats) {
        std::string error;
        print("host: frame stats: " + d.frameStats->summary());
        if (!d.frameStats->write(d.options.frameStatsFile, error))
            print("host: " + error);
        d.frameStats.reset();
    }
    if (d.isLoaded) {
        d.exports.kill();
        d.isLoaded = false;
        d.callbacks = {};
        std::lock_guard<std::mutex> lock(d.mutex);
        d.link = ServerLink{};
        freeAllLibraries(d);
        print("host: unloaded the plug-in");
    }
    if (d.library) {
        dlclose(d.library);
        d.library = nullptr;
    }
}

void StandInHost::frame(float dt)
{
    if (!impl_->isLoaded)
        return;
    if (impl_->worldLink)
        impl_->worldLink->beforeFrame();
    if (impl_->paused)
        dt = 0;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        advanceWorld(*impl_, dt);
    }
    if (auto idle = reinterpret_cast<IdleCallbackFn>(impl_->callbacks.slot[kIdleCallbackSlot])) {
        if (FrameStats* stats = impl_->frameStats.get()) {
            stats->beginIdle();
            idle(dt);
            stats->endIdle();
        } else {
            idle(dt);
        }
    }
    if (impl_->worldLink)
        impl_->worldLink->afterFrame();
    // A hook's own work may run frames (a queued command); those skip it.
    if (impl_->frameHook && !impl_->inFrameHook) {
        impl_->inFrameHook = true;
        impl_->frameHook();
        impl_->inFrameHook = false;
    }
}

void StandInHost::setFrameHook(std::function<void()> hook)
{
    impl_->frameHook = std::move(hook);
}

void StandInHost::setWorldLink(WorldLink* link)
{
    impl_->worldLink = link;
}

WorldLink* StandInHost::worldLink() const
{
    return impl_->worldLink;
}

void StandInHost::setPaused(bool paused)
{
    if (impl_->paused.exchange(paused) != paused)
        print(paused ? "host: paused" : "host: running");
}

bool StandInHost::paused() const
{
    return impl_->paused;
}

void StandInHost::runFor(double seconds)
{
    FramePacer local(impl_->options.rateHz);
    FramePacer& pacer = impl_->pacer ? *impl_->pacer : local;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && !impl_->exitRequested)
        frame(pacer.next() * impl_->timeScale());
}

bool StandInHost::waitForOutput(const std::string& pattern, double seconds)
{
    std::regex re;
    try {
        re = std::regex(pattern);
    } catch (const std::regex_error& e) {
        print("host: bad pattern \"" + pattern + "\": " + e.what());
        return false;
    }
    Impl& d = *impl_;
    FramePacer local(d.options.rateHz);
    FramePacer& pacer = d.pacer ? *d.pacer : local;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(d.outMutex);
            for (std::size_t i = d.matchCursor; i < d.lines.size(); ++i)
                if (std::regex_search(d.lines[i], re)) {
                    d.matchCursor = i + 1;
                    return true;
                }
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        frame(pacer.next() * impl_->timeScale());
    }
}

int StandInHost::sendEvent(Tag window, Tag component, Tag event, std::uint32_t data)
{
    return sendEventAs(pluginId(), window, component, event, data);
}

int StandInHost::sendEventAs(int id, Tag window, Tag component, Tag event, std::uint32_t data)
{
    if (!impl_->isLoaded)
        return 0;
    auto fn = reinterpret_cast<EventCallbackFn>(impl_->callbacks.slot[kEventCallbackSlot]);
    if (!fn)
        return 0;
    const ServerLink before = linkBeforeEvent(*impl_, window, component, event);
    const int result = fn(id, window, component, event, data);
    linkAfterEvent(*impl_, before, window, component, data);
    return result;
}

void StandInHost::chooseMenuItem()
{
    std::vector<Tag> path;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        path = impl_->menuItemPath;
    }
    if (path.size() != 3) {
        print("host: the plug-in has registered no menu item");
        return;
    }
    sendEvent(path[0], path[1], 'slct', path[2]);
}

void StandInHost::pressKey(int code, int modifiers)
{
    if (!impl_->isLoaded)
        return;
    if (auto fn = reinterpret_cast<KeyCallbackFn>(impl_->callbacks.slot[kKeyCallbackSlot]))
        fn(code, modifiers);
}

bool StandInHost::setComponentText(Tag window, Tag component, const std::string& text)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ComponentState* c = impl_->component(window, component);
    if (!c)
        return false;
    c->text = text;
    ++c->textSets;
    return true;
}

bool StandInHost::setComponentCheck(Tag window, Tag component, int state)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ComponentState* c = impl_->component(window, component);
    if (!c)
        return false;
    setCheck(*impl_, window, *c, state);
    return true;
}

bool StandInHost::selectListRow(Tag window, Tag component, int row)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ComponentState* c = impl_->component(window, component);
    if (!c || row < -1 || row >= static_cast<int>(c->rows.size()))
        return false;
    c->selectedRow = row;
    if (row >= 0)
        c->shownRow = row;
    return true;
}

void StandInHost::setTimeOfDay(int hour, int minute, int second)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->fixedTime = true;
    impl_->hour = hour;
    impl_->minute = minute;
    impl_->second = second;
}

void StandInHost::useLocalTime()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->fixedTime = false;
}

bool StandInHost::exitRequested() const
{
    return impl_->exitRequested;
}

void StandInHost::interrupt()
{
    impl_->interruptRequested = true;
    impl_->exitRequested = true;
}

bool StandInHost::interrupted() const
{
    return impl_->interruptRequested;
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
int StandInHost::exitCode() const
{
    return impl_->exitCode;
}

bool StandInHost::isWindowOpen(Tag window) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->windows.count(window) != 0;
}

std::vector<WindowState> StandInHost::openWindows() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<WindowState> open;
    for (const auto& w : impl_->windows)
        open.push_back(w.second);
    return open;
}

std::optional<WindowState> StandInHost::window(Tag window) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto w = impl_->windows.find(window);
    if (w == impl_->windows.end())
        return std::nullopt;
    return w->second;
}

std::vector<std::string> StandInHost::listColumn0(Tag window, Tag component) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::string> cells;
    auto w = impl_->windows.find(window);
    if (w == impl_->windows.end())
        return cells;
    if (const ComponentState* c = w->second.find(component))
        for (const auto& row : c->rows)
            cells.push_back(row.empty() ? std::string() : row[0]);
    return cells;
}

std::vector<std::string> StandInHost::output() const
{
    std::lock_guard<std::mutex> lock(impl_->outMutex);
    return impl_->lines;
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

int StandInHost::toggleCount(char which) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return which == 'A' ? impl_->toggleA : which == 'B' ? impl_->toggleB : 0;
}

std::vector<std::string> StandInHost::soundsPlayed() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->soundsPlayed;
}

std::vector<std::string> StandInHost::notices() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->notices;
}

std::vector<std::string> StandInHost::alerts() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->alerts;
}

const PluginInfo& StandInHost::pluginInfo() const
{
    return impl_->info;
}
const PluginCallbacks& StandInHost::callbacks() const
{
    return impl_->callbacks;
}
int StandInHost::pluginId() const
{
    return pluginIdFor(kReferenceNumber);
}

const std::vector<std::pair<std::string, std::string>>& StandInHost::menuItems() const
{
    return impl_->menuItems;
}

OpTable StandInHost::table() const
{
    return impl_->table;
}
void StandInHost::print(const std::string& line)
{
    impl_->print(line);
}

} // namespace host
