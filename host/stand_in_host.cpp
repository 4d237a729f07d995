// The stand-in host's life: made, loading the plug-in, running its frames
// and reporting its events, unloading it.
#include "host/host_state.h"
#include "host/ini_file.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <thread>

namespace host {
namespace {

// Claimed by the constructor and cleared by the destructor; null means that no host exists.
std::atomic<StandInHost*> g_host{nullptr};

// A text field of the plug-in's information record, never read past its end.
std::string infoText(const char (&field)[128])
{
    // A field with all 128 characters in use has no closing zero; strnlen then gives 128 and the
    // text is taken whole.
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

// On an unknown text the caller's mode is left untouched. The match is exact, capitals included.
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

// A rate of 50 gives a period of 20 ms. Zero, a negative rate or a NaN fails the test and counts
// as 30.
FramePacer::FramePacer(double rateHz)
    : period_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / (rateHz > 0 ? rateHz : 30))))
{
}

// Waits until the next frame is due and returns the seconds since the previous call. The first
// call has nothing to measure from, so it returns one nominal period at once.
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
    // The clock is read again after the sleep, so that the frame time includes the wait and any
    // late waking.
    const auto t = Clock::now();
    const float dt = std::chrono::duration<float>(t - last_).count();
    // With a 20 ms period, waking 5 ms late keeps the old rhythm, the next frame being due 15 ms
    // from now; waking 50 ms late puts it a full 20 ms from now.
    last_ = t;
    // After a long stall start afresh instead of racing to catch up.
    due_ = (t - due_ > period_) ? t + period_ : due_ + period_;
    return dt;
}

void StandInHost::Impl::print(const std::string& line)
{
    // Line breaks become blanks so that one call makes exactly one recorded line, which
    // waitForOutput counts and searches by index.
    std::string clean = line;
    for (char& c : clean)
        if (c == '\n' || c == '\r')
            c = ' ';
    // This is a different mutex from the one for the host's state, so printing works while that
    // one is held, as quit() does.
    std::lock_guard<std::mutex> lock(outMutex);
    lines.push_back(clean);
    *out << clean << std::endl;
}

StandInHost::StandInHost(HostOptions options) : impl_(std::make_unique<Impl>())
{
    StandInHost* expected = nullptr;
    // Only a null pointer is exchanged for this host. A second host throws here and leaves the
    // first one's pointer alone, since the destructor does not run for an object whose constructor
    // threw.
    if (!g_host.compare_exchange_strong(expected, this))
        throw std::logic_error("only one stand-in host may exist at a time");
    Impl& d = *impl_;
    d.options = std::move(options);
    // Must come before the paths are used below, such as the settings file whose stale copies are
    // removed.
    fillDefaultPaths(d.options);
    d.teamSpeak = d.options.teamSpeak;
    if (!d.options.registryFile.empty())
        platform::registry::useFile(d.options.registryFile);
    // Written as a negated range so that a NaN is replaced too; 1000 is still accepted, 1500
    // becomes 30.
    if (!(d.options.rateHz > 0 && d.options.rateHz <= 1000))
        d.options.rateHz = 30;
    // Set before the loop below, which may already print.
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
    // Unloading comes first, while the observer and the current-host pointer are still in place
    // for whatever the plug-in does in DLLKill.
    quit();
    // The observer holds a reference to the Impl, so it has to go before impl_ is destroyed.
    platform::process::setStartObserver(nullptr);
    setCurrentHost(nullptr);
}

// Opens the library, looks up the five entry points and passes them to the other load(). Each
// failure after dlopen closes the library again, so a false result leaves no handle behind.
bool StandInHost::load(std::string& error)
{
    Impl& d = *impl_;
    if (d.isLoaded) {
        error = "a plug-in is already loaded";
        return false;
    }
    const std::string& path = d.options.pluginPath;
    // RTLD_NOW makes an unresolved function fail here with a message and not at its first call;
    // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        error = "cannot load the plug-in " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    // Each row pairs an export's name with the member that receives its address, so the loop can
    // fill the record and name the one that is absent.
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
        // Cleared so that a later quit() does not close the same handle twice.
        d.library = nullptr;
        return false;
    }
    return true;
}

// Stores no library handle itself; with linked-in entry points quit() therefore calls DLLKill but
// has nothing to dlclose.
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

// Runs the start-up calls in order: DLLInitPrivate hands over the operation table, the version is
// checked before DLLInit, and the menu callback comes last. A wrong reference number or mark is
// only reported; a wrong version or a DLLInit result other than 1 ends the load.
bool StandInHost::start(std::string& error)
{
    Impl& d = *impl_;
    reportSettingsFaults(d);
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
    // Emptied first, so that a slot the plug-in does not fill is null and is skipped by the
    // callers that test it.
    d.callbacks = {};
    d.info = {};
    const int ok = e.init(&d.callbacks, &d.info);
    if (ok != 1) {
        error = "DLLInit failed (result " + std::to_string(ok) + ")";
        return false;
    }
    if (d.info.magic != 321)
        print("host: the plug-in information record lacks its mark 321");
    // Set only after DLLInit has succeeded. Until then frame(), sendEventAs() and pressKey() do
    // nothing, and quit() does not call DLLKill.
    d.isLoaded = true;
    {
        // The block ends the lock before the menu callback, which may call host operations that
        // need the same mutex.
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

// Each part is reset once it is done, so a second call finds nothing left to do. The library is
// closed last because the exports and callbacks are code inside it.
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
        // Taken only after DLLKill has returned, as the plug-in may call host operations from
        // there.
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

// One frame in fixed order: the world link's first half, the world's movement, the idle callback,
// the link's second half, then the hook. The idle callback thus sees a world already moved by dt.
void StandInHost::frame(float dt)
{
    if (!impl_->isLoaded)
        return;
    if (impl_->worldLink)
        impl_->worldLink->beforeFrame();
    // Pausing only zeroes the time; the link, the idle callback and the hook still run.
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
    // exchange hands back the old value, so setting the same state again prints nothing.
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
    // A pacer kept by the host carries its rhythm over from one call to the next; the local one
    // starts afresh.
    FramePacer& pacer = impl_->pacer ? *impl_->pacer : local;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The time limit is in real seconds, while the frame time is scaled: 0.02 s at a scale of 2
    // moves the world by 0.04 s. An exit request ends the loop early.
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
    // Recorded lines are searched before the time is checked, so a match that is already there
    // succeeds even with a limit of 0.
    for (;;) {
        {
            // Released before frame() runs, because printing takes this mutex.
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

// Returns the plug-in's own result, or 0 without touching the link when no plug-in is loaded or it
// gave no event callback.
int StandInHost::sendEventAs(int id, Tag window, Tag component, Tag event, std::uint32_t data)
{
    if (!impl_->isLoaded)
        return 0;
    auto fn = reinterpret_cast<EventCallbackFn>(impl_->callbacks.slot[kEventCallbackSlot]);
    if (!fn)
        return 0;
    // The saved link stays in a local variable across the callback, during which no lock is held.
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
        // Copied under the lock and used after it, since sendEvent locks the same mutex and would
        // otherwise block on itself.
        path = impl_->menuItemPath;
    }
    // The path needs three tags: window, component and the item, which travels as the event's
    // data.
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

void StandInHost::setTimeOfDay(int hour, int minute, int second)
{
    // All four fields change under one lock, so a reader holding it cannot see half of the new
    // time.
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

// Sets two flags: exitRequested ends loops such as runFor, and interruptRequested lets a caller
// tell this stop from an ordinary one.
void StandInHost::interrupt()
{
    impl_->interruptRequested = true;
    impl_->exitRequested = true;
}

bool StandInHost::interrupted() const
{
    return impl_->interruptRequested;
}

int StandInHost::exitCode() const
{
    return impl_->exitCode;
}

const PluginInfo& StandInHost::pluginInfo() const
{
    // A reference into the host's own record: start() clears and refills it, and quit() leaves it
    // as it is.
    return impl_->info;
}
const PluginCallbacks& StandInHost::callbacks() const
{
    // Unlike the information record, this one is emptied by quit().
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
