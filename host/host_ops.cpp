// The operation table handed to the plug-in, and the operations of no
// family of their own: identity, menus and keys, the world's clock and
// measures, feedback. Each operation reaches the current host through the
// program-wide pointer and works under the host's one mutex.
#include "host/host_ops.h"
#include "host/geometry.h"
#include "host/host_helpers.h"

#include <cmath>

namespace host {

// --- Identity ---------------------------------------------------------------

int opGetPluginId(int referenceNumber)
{
    return StandInHost::pluginIdFor(referenceNumber);
}

// --- Menus and keys ---------------------------------------------------------

void opAddMenu(int, Tag bar, Tag menu, const char* title)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    // Held until the function returns. The mutex is not recursive, so code under it must not call
    // an operation that locks it again.
    Lock lock(d->mutex);
    d->menuItems.emplace_back(tagToText(bar) + "/" + tagToText(menu), str(title));
}

void opAddMenuItem(int, Tag bar, Tag menu, Tag item, const char* title)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    d->menuItems.emplace_back(tagToText(bar) + "/" + tagToText(menu) + "/" + tagToText(item), str(title));
    d->menuItemPath = {bar, menu, item};
}

void opAddKeyCommand(Tag command, const char* name, int keyCode, int modifiers)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    // Registering a command again replaces its name and key instead of adding a second entry.
    d->keyCommands[command] = {str(name), keyCode, modifiers};
}

int opFindKeyCommand(Tag command)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return 0;
    Lock lock(d->mutex);
    return d->keyCommands.count(command) ? 1 : 0;
}

// --- World ------------------------------------------------------------------

void opGetTimeOfDay(int* hour, int* minute, int* second)
{
    StandInHost::Impl* d = currentState();
    int h = 0, m = 0, s = 0;
    if (d) {
        Lock lock(d->mutex);
        timeOfDay(d, h, m, s);
    } else {
        // Without a host there is no mutex to take, and the null makes timeOfDay use the local
        // time.
        timeOfDay(nullptr, h, m, s);
    }
    // The caller may pass null for any part it does not want.
    if (hour)
        *hour = h;
    if (minute)
        *minute = m;
    if (second)
        *second = s;
}

double opGetDistance(const Position* from, const Position* to)
{
    // A null position gives 0, the same answer as two equal places.
    return from && to ? greatCircleFeet(*from, *to) : 0;
}

// Brings an angle into 0 up to but not including 360. fmod keeps the sign of its input, so -90
// stays -90 and needs the added turn to become 270.
double opWrapDegrees(double degrees)
{
    double x = std::fmod(degrees, 360.0);
    if (x < 0)
        x += 360.0;
    return x >= 360.0 ? 0.0 : x; // -1e-20 + 360 rounds to 360
}

double opWrapDegreesSigned(double degrees)
{
    // Builds on the 0 to 360 form: 270 becomes -90 and 180 becomes -180, so the result runs from
    // -180 up to but not including 180. longitudeDegrees differs at that edge, where it gives 180.
    const double x = opWrapDegrees(degrees);
    return x >= 180.0 ? x - 360.0 : x;
}

// --- Feedback ---------------------------------------------------------------

void opShowNotice(const char* text, int)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    d->notices.push_back(str(text));
    // Printing with the state lock held fits the lock order, as the output's own mutex is the
    // innermost.
    d->print("notice: " + str(text));
}

void opShowAlert(const char* text)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    d->alerts.push_back(str(text));
    d->print("alert: " + str(text));
}

// Registers a sound and returns its handle, the index plus 1, so that 0 can mean failure. The file
// must exist in the data folder. Names are compared as passed, so two spellings of one file get
// two handles.
int opLoadSound(const char* file)
{
    StandInHost::Impl* d = currentState();
    if (!d || !file || resolveDataFile(d->options.dataDir, file).empty())
        return 0;
    Lock lock(d->mutex);
    for (std::size_t i = 0; i < d->soundFiles.size(); ++i)
        if (d->soundFiles[i] == file)
            return static_cast<int>(i) + 1;
    d->soundFiles.push_back(file);
    return static_cast<int>(d->soundFiles.size());
}

int opPlaySound(int handle)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return 0;
    Lock lock(d->mutex);
    // With two sounds loaded, only handles 1 and 2 pass; the check must come before the
    // subtraction below.
    if (handle <= 0 || handle > static_cast<int>(d->soundFiles.size()))
        return 0;
    const std::string& file = d->soundFiles[static_cast<std::size_t>(handle) - 1];
    d->soundsPlayed.push_back(file);
    d->print("sound: " + file);
    return 1;
}

void opToggleA()
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    // Counts the calls rather than flipping a flag.
    ++d->toggleA;
    d->print("host: toggle A");
}

void opToggleB()
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    ++d->toggleB;
    d->print("host: toggle B");
}

// An operation that adds the time it takes to the frame statistics; the
// clock is read only inside an idle callback on the host's thread.
template <class F, F f> struct Timed;
// Takes the result and argument types apart from the function pointer type, so that call has the
// same signature as f and can stand in its table slot.
template <class R, class... A, R (*f)(A...)> struct Timed<R (*)(A...), f> {
    static R call(A... a)
    {
        if (!FrameStats::counting())
            return f(a...);
        // The destructor adds the time after f has returned, which lets one return statement serve
        // void and non-void operations alike.
        struct Clocked {
            FrameStats::Clock::time_point start = FrameStats::Clock::now();
            ~Clocked() { FrameStats::addOperation(FrameStats::Clock::now() - start); }
        } clocked;
        return f(a...);
    }
};

void fillOperationTable(void** table, bool timed)
{
    // Cleared first, so a slot that no operation fills is null rather than left over.
    for (int i = 0; i < kHostOpCount; ++i)
        table[i] = nullptr;
        // The static_cast checks each function against the interface's signature.
#define CORVANE_HOST_FILL(slot, name, result, params)                                                        \
    table[k##name] = timed                                                                                   \
                         ? reinterpret_cast<void*>(static_cast<name##Fn>(&Timed<name##Fn, &op##name>::call)) \
                         : reinterpret_cast<void*>(static_cast<name##Fn>(&op##name));
    // Expands to one assignment per operation. The choice between plain and timed is made here
    // once, so an untimed table calls the operations directly with no check in between.
    CORVANE_HOST_OPS(CORVANE_HOST_FILL)
#undef CORVANE_HOST_FILL
}

} // namespace host
