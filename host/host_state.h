// The stand-in host's inner state, shared by its source files.
#pragma once

#include "host/frame_stats.h"
#include "host/server_link.h"
#include "host/stand_in_host.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

using Lock = std::lock_guard<std::mutex>;

// A library loaded for the plug-in: what HostLoadLibrary hands out.
struct Library {
    void* handle = nullptr; // from dlopen
    std::string name;
};

// Paces frames in real time and measures the time between them.
class FramePacer {
  public:
    explicit FramePacer(double rateHz);
    float next(); // sleeps until the next frame is due; returns the measured frame time
  private:
    using Clock = std::chrono::steady_clock;
    Clock::duration period_;
    Clock::time_point due_, last_;
    bool started_ = false;
};

struct ObjectState {
    // What moves a host object between two placements: the last of speed
    // (along its heading), world velocity or velocity it was given.
    enum class Motion { None, Speed, WorldVelocity, Velocity };
    Position position{};
    Vector3 orientation{}, velocity{}, worldVelocity{};
    float speed = 0;
    Motion motion = Motion::None;
    std::string name, label, modelFile;
    std::map<std::pair<int, int>, double> radios; // (kind, unit)
};

// An object reference as a key: its three words, held in place (no
// allocation per lookup).
using ObjectKey = std::array<std::uint32_t, 3>;
inline ObjectKey objectKey(const ObjectRef& ref)
{
    return {ref.word[0], ref.word[1], ref.word[2]};
}
struct ObjectKeyHash {
    std::size_t operator()(const ObjectKey& k) const
    {
        std::uint64_t h = k[0];
        h = h * 0x9E3779B97F4A7C15ull ^ k[1];
        h = h * 0x9E3779B97F4A7C15ull ^ k[2];
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};
// The states of every reference the plug-in has used. Elements of an
// unordered map stay where they are while others come and go, so a created
// object can keep a pointer to its own.
using ObjectStates = std::unordered_map<ObjectKey, ObjectState, ObjectKeyHash>;

// A host object the plug-in created: the record handed out and its state,
// found without a lookup when the world moves every object each frame.
struct CreatedObject {
    std::unique_ptr<ObjectRecord> record;
    ObjectState* state;
};

// The pilot's aircraft: the user object, flown by simple kinematics from
// what a script or a person sets. Its position, orientation, velocity,
// speed and radios live in its ObjectState.
constexpr ObjectRef kUserObjectRef = {{'user', 1, 0}};
struct UserAircraft {
    bool ready = false;
    double headingDegrees = 0;
    double knots = 0;
    double verticalFeetPerMinute = 0;
    // The transponder system answers 'getd' on this group tag only.
    Tag transponderGroup = 'kt76';
    int transponderMode = 0;
    int transponderReply = 0;
    double identSeconds = 0; // left of an ident: the reply value is 1 until then
    bool onGround = true;    // as the world the host follows reports it
};

struct StandInHost::Impl {
    HostOptions options;
    std::ostream* out = nullptr;

    // Everything below up to the output is guarded by `mutex`.
    mutable std::mutex mutex;
    std::map<Tag, WindowState> windows;
    std::vector<std::pair<std::string, std::string>> menuItems;
    std::vector<Tag> menuItemPath; // bar, menu, item of the last AddMenuItem
    struct KeyCommand {
        std::string name;
        int key, modifiers;
    };
    std::map<Tag, KeyCommand> keyCommands;
    std::vector<std::string> soundFiles; // handle = index + 1
    std::vector<std::string> soundsPlayed, notices, alerts;
    int toggleA = 0, toggleB = 0;
    bool fixedTime = false;
    int hour = 0, minute = 0, second = 0;
    std::vector<CreatedObject> objects;
    ObjectStates objectStates;
    ObjectState* userState = nullptr; // set by initWorld
    std::uint32_t nextObjectId = 1;
    UserAircraft user;
    std::vector<std::string> objectRequests; // every CreateObject model name, in order

    // Airports, read from the data folder's airports.csv at first use.
    bool airportsRead = false;
    std::vector<Airport> airports;
    std::list<std::vector<Airport>> airportLists; // handed out, until given back

    HostWeather weather;
    WindLayerTable winds{};
    HostFlightPlan flightPlan;
    std::list<std::vector<Waypoint>> planCopies; // handed out, until given back

    TeamSpeakMode teamSpeak = TeamSpeakMode::Accept;
    ServerLink link; // the plug-in's link to its server, as the host sees it
    std::vector<std::unique_ptr<Library>> libraries;

    // Output lines, guarded by `outMutex` (always the innermost lock).
    mutable std::mutex outMutex;
    std::vector<std::string> lines;
    std::size_t matchCursor = 0; // first line `waitForOutput` looks at

    // Plug-in; touched only on the host's thread.
    void* library = nullptr;
    PluginExports exports{};
    bool isLoaded = false;
    PluginCallbacks callbacks{};
    PluginInfo info{};
    void* table[kHostOpCount] = {};

    std::atomic<bool> exitRequested{false};
    std::atomic<bool> interruptRequested{false};
    std::atomic<int> exitCode{0};
    std::function<void()> frameHook; // host's thread only
    WorldLink* worldLink = nullptr;  // host's thread only
    std::atomic<bool> paused{false};
    bool inFrameHook = false;
    std::unique_ptr<FramePacer> pacer;      // the program loop's pacer, so frame times stay continuous
    std::unique_ptr<FrameStats> frameStats; // with --frame-stats only; host's thread only

    void print(const std::string& line);
    float timeScale() const { return static_cast<float>(options.timeScale > 0 ? options.timeScale : 1); }
    // Component lookup under the lock; prints a line when the window is open
    // but lacks the component (a wrong tag), stays silent when it is closed.
    ComponentState* component(Tag window, Tag component);
};

// Fills the paths the options leave empty with their defaults.
void fillDefaultPaths(HostOptions& options);
// Prints a line when the settings file cannot be read, and one for each of
// its lines that is no setting.
void reportSettingsFaults(StandInHost::Impl& d);

// Moves the pilot's aircraft and every host object by dt seconds (lock held).
void advanceWorld(StandInHost::Impl& d, double dt);
// The user object's state at start-up (lock held).
void initWorld(StandInHost::Impl& d);

// Unloads every library still loaded (lock held).
void freeAllLibraries(StandInHost::Impl& d);

// Around every event the host reports: Connect in the connect window makes
// the link "connecting" (to the address chosen, as the callsign typed) until
// the plug-in prints how it went; Exit in the main window ends the link.
ServerLink linkBeforeEvent(StandInHost::Impl& d, Tag window, Tag component, Tag event);
void linkAfterEvent(StandInHost::Impl& d, const ServerLink& before, Tag window, Tag component,
                    std::uint32_t data);
// The `status` command's lines: the link, then the transponder.
std::vector<std::string> statusLines(const StandInHost& host);

// The host's time of day (lock held; null: the local time), and the same as HH:MM:SS.
void timeOfDay(const StandInHost::Impl* d, int& hour, int& minute, int& second);
std::string clockText(const StandInHost::Impl& d);

// The operation table, filled from the host's operation functions; with
// `timed`, each one adds its time to the frame statistics.
void fillOperationTable(void** table, bool timed);
// The current host (null when none exists).
StandInHost* currentHost();
void setCurrentHost(StandInHost* host);

// The current host's state, or null when there is no host.
inline StandInHost::Impl* currentState()
{
    StandInHost* h = currentHost();
    return h ? &h->impl() : nullptr;
}

// Records the host hands out as a chain linked by `next`: a copy kept until
// it is given back (lock held). Null for an empty chain.
template <class T> T* handOut(std::list<std::vector<T>>& out, const std::vector<T>& records)
{
    if (records.empty())
        return nullptr;
    std::vector<T>& copy = out.emplace_back(records);
    for (std::size_t i = 0; i < copy.size(); ++i)
        copy[i].next = i + 1 < copy.size() ? &copy[i + 1] : nullptr;
    return copy.data();
}
// False when `head` is not a chain the host handed out (lock held).
template <class T> bool takeBack(std::list<std::vector<T>>& out, const T* head)
{
    for (auto it = out.begin(); it != out.end(); ++it)
        if (it->data() == head) {
            out.erase(it);
            return true;
        }
    return false;
}

} // namespace host
