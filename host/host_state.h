// The stand-in host's inner state, shared by its source files.
#pragma once

#include "host/stand_in_host.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace host {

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
};

// A library the host offers the plug-in by name: its functions.
struct Library {
    std::map<std::string, void*> functions;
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
    std::vector<std::unique_ptr<ObjectRecord>> objects;
    std::map<std::vector<std::uint32_t>, ObjectState> objectStates;
    std::uint32_t nextObjectId = 1;
    UserAircraft user;
    std::vector<std::string> objectRequests; // every CreateObject model name, in order
    std::map<std::string, Library> libraries;
    int librariesLoaded = 0; // LoadLibrary calls not yet matched by FreeLibrary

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
    std::atomic<int> exitCode{0};
    std::unique_ptr<FramePacer> pacer; // the program loop's pacer, so frame times stay continuous

    void print(const std::string& line);
    float timeScale() const { return static_cast<float>(options.timeScale > 0 ? options.timeScale : 1); }
    // Component lookup under the lock; prints a line when the window is open
    // but lacks the component (a wrong tag), stays silent when it is closed.
    ComponentState* component(Tag window, Tag component);
};

// Moves the pilot's aircraft and every host object by dt seconds (lock held).
void advanceWorld(StandInHost::Impl& d, double dt);
// The user object's state at start-up (lock held).
void initWorld(StandInHost::Impl& d);
std::vector<std::uint32_t> objectKey(const ObjectRef& ref);

// The operation table, filled from the host's operation functions.
void fillOperationTable(void** table);
// The current host (null when none exists).
StandInHost* currentHost();
void setCurrentHost(StandInHost* host);

// Resolves a file name relative to the data folder: '\' and '/' both
// separate folders, each part matched exactly first, then ignoring case.
// Absolute names and ".." are refused. Empty when there is no such file.
std::string resolveDataFile(const std::string& dataDir, const std::string& name);

// Sets a checkbox's or radio button's one state (lock held); a radio button
// that goes on clears the others of its group.
void setCheck(StandInHost::Impl& d, Tag window, ComponentState& c, int on);

// Copies text into a caller's buffer, never beyond size, NUL-terminated.
void copyOut(const std::string& text, char* buffer, int size);

} // namespace host
