// The stand-in host: loads the plug-in and behaves like the simulator
// towards it, with every host operation backed by real, inspectable state.
//
// One StandInHost exists per process at a time: the host operations are
// plain functions in the table handed to the plug-in, and they reach the
// current host through a program-wide pointer set by the constructor.
//
// Thread safety: the host operations may be called from any thread; all
// host state sits behind one mutex, which is never held while the host
// calls into the plug-in. The inspection members return copies.
#pragma once

#include "host/server_link.h"
#include "host/wiped_text.h"
#include "sdk/host_api.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// What the TeamSpeak library does with a connect: accept it (the default),
// refuse it, or be missing altogether.
enum class TeamSpeakMode { Accept, Refuse, Missing };
// "accept", "refuse" or "missing" as a mode; false for any other text.
bool teamSpeakModeFromText(const std::string& text, TeamSpeakMode& mode);

struct HostOptions {
    std::string pluginPath; // libcorvane.so; empty: next to the executable, else the build's one
    std::string dataDir; // window files, sounds, cvdat/ models; empty: ../share/corvane or the source data/
    std::string settingsFile; // INI file; empty: <XDG_CONFIG_HOME or ~/.config>/corvane-host/host.ini
    // The folder the program works in, where the plug-in writes METAR/;
    // empty: <XDG_STATE_HOME or ~/.local/state>/corvane-host.
    std::string workDir;
    std::string libraryDir; // libraries for LoadLibrary; empty: lib/ next to the executable, else the build's
    std::string registryFile; // empty: the registry's own default file
    TeamSpeakMode teamSpeak = TeamSpeakMode::Accept;
    double rateHz = 30;
    double timeScale = 1; // simulated seconds per real second in real-time frames
    // Where the frame statistics go when the host quits; empty: none are
    // kept (the operation table is then not timed).
    std::string frameStatsFile;
    std::ostream* out = nullptr; // where output lines go (they are always recorded too); null: std::cout
};

// The five exports, for tests that link the plug-in statically instead of
// loading it with dlopen.
struct PluginExports {
    DLLInitPrivateFn initPrivate;
    DLLGetSDKVersionFn sdkVersion;
    DLLGetReferenceNumberFn referenceNumber;
    DLLInitFn init;
    DLLKillFn kill;
};

struct ListColumn {
    int width;
    std::string title;
    bool operator==(const ListColumn& o) const { return width == o.width && title == o.title; }
};

// A popup or menu item. Items the plug-in adds with SetPopupItem have tag 0.
struct PopupItem {
    Tag tag;
    std::string text;
};

struct ComponentState {
    Tag tag = 0;
    std::string kind; // "label","field","checkbox","button","radio","popup","list","menu","value","picture"
    WipedText text;   // label, field and button text; a menu's title
    bool password = false;
    int check = 0;                // checkboxes and radio buttons (the same as buttonState for them)
    int buttonState = 0;          // buttons; mirrors check for checkboxes and radio buttons
    int value = 0;                // value controls
    std::vector<PopupItem> items; // popups and menus
    int selectedItem = -1;
    std::vector<ListColumn> columns; // lists
    std::vector<std::vector<std::string>> rows;
    int selectedRow = -1;
    int shownRow = -1;
    std::string picture;
    int refreshCount = 0;
    bool focused = false;
    bool echo = false; // list whose column-0 cells are printed as "console: TEXT"
    std::string group; // radio buttons: setting one clears the others of its group
    Tag labelFor = 0;  // labels: the component this label names
    Tag shows = 0;     // value controls: the label that shows the value as text
    std::string tip;   // what the control does, shown when pointed at
    int textSets = 0;  // times a text was set, so that setting the same text again shows too
};

struct WindowState {
    Tag tag = 0;
    std::string file; // as the plug-in named it
    int owner = 0;
    std::string title;
    bool minimized = false;
    int raiseCount = 0;
    std::vector<ComponentState> components;
    const ComponentState* find(Tag component) const;
    ComponentState* find(Tag component);
};

// The weather the host uses, as the last METAR file it loaded set it
// (standard values before any).
struct CloudLayer {
    std::string cover; // FEW, SCT, BKN, OVC; VV for a sky hidden by fog
    int baseFeet;
    bool operator==(const CloudLayer& o) const { return cover == o.cover && baseFeet == o.baseFeet; }
};
struct HostWeather {
    std::string station; // empty before the first METAR file
    std::string report;
    bool variableWind = false;
    int windDirection = 0, windKnots = 0, gustKnots = 0;
    int visibilityMetres = 9999;
    std::vector<CloudLayer> clouds;
    int temperature = 15, dewPoint = 10; // degrees Celsius
    double altimeterInHg = 29.92;
};
// "LFPG wind 240 at 10 kt, visibility 9999 m, clouds FEW 3300 ft BKN 4800 ft, ..."
std::string weatherText(const HostWeather& weather);
// "3000:240/30/0/0 6000:..." for the 15 layers, lower bound first.
std::string windsText(const WindLayerTable& winds);
// The lower bound of wind layer `layer` (0 to 14), in feet.
int windLayerFloorFeet(int layer);

// The host's own flight plan.
struct HostFlightPlan {
    std::string departure, destination;
    std::vector<Waypoint> waypoints; // `next` is not used here
};

// A host object as the plug-in created and placed it.
struct HostObject {
    std::string name, label, modelFile;
    Position position;
    Vector3 orientation, velocity, worldVelocity;
    float speed;
    double groundKnots = 0; // from whatever moves it between placements
};

// The `objects` line of a host object: names, model file and position.
std::string objectLine(const HostObject& object);

// Something outside whose world the host's follows and shows itself in,
// such as a simulator. Called on the host's thread with no lock held.
class WorldLink {
  public:
    virtual ~WorldLink() = default;
    virtual void beforeFrame() = 0; // before the world moves and the idle callback
    virtual void afterFrame() = 0;  // after the idle callback
    // Lines the `weather` command adds, each printed as it stands.
    virtual std::vector<std::string> weatherLines() const = 0;
};

class StandInHost {
  public:
    // The reference number the host gives the plug-in, and the id derived from it.
    static constexpr int kReferenceNumber = 7;
    static int pluginIdFor(int referenceNumber) { return 0x4000 + referenceNumber; }

    explicit StandInHost(HostOptions options = {}); // throws std::logic_error if another host exists
    ~StandInHost();                                 // quit() if still loaded
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    bool load(std::string& error);                               // dlopen + the start-up sequence
    bool load(const PluginExports& exports, std::string& error); // the same with linked-in entry points
    bool loaded() const;
    void quit(); // DLLKill, then dlclose; idempotent

    void frame(float dt); // one idle callback with this frame time
    // Runs on the host's thread after every frame's idle callback, so that
    // work queued from other threads (the browser view) joins the frame loop.
    void setFrameHook(std::function<void()> hook);
    // The world the host follows; null for none. The caller keeps it alive
    // until it is replaced or the host is gone.
    void setWorldLink(WorldLink* link);
    WorldLink* worldLink() const;
    // While paused, frames pass no time: the world stands still and the
    // idle callback is given a frame time of 0. Prints "host: paused" and
    // "host: running" when it changes.
    void setPaused(bool paused);
    bool paused() const;
    void runFor(double seconds); // frames in real time at the rate, with the measured frame time

    // One script command; false with a message on a bad command. A failed
    // `expect` or a `quit` also sets exitRequested().
    bool execute(const std::string& commandLine, std::string& error);
    int run(std::istream& commands); // the program's loop over a command source; returns the exit code
    int runInteractive(int fd,
                       bool outlastInput = false); // the same, reading the commands on a thread of their own
    bool exitRequested() const;
    int exitCode() const;
    // Stops the command loop as Ctrl-C does; safe to call from a signal handler.
    void interrupt();
    bool interrupted() const;

    // Makes the work folder (with its METAR folder and links to the data
    // folder's files, which the plug-in opens by their names there) and
    // moves into it.
    bool enterWorkDir(std::string& error);
    std::string workDir() const;
    std::string libraryDir() const;

    // Events as the host reports them; owner = the plug-in id unless given.
    int sendEvent(Tag window, Tag component, Tag event, std::uint32_t data);
    int sendEventAs(int id, Tag window, Tag component, Tag event, std::uint32_t data);
    void chooseMenuItem(); // the plug-in's registered item of the host's plug-in menu ('slct')
    void pressKey(int code, int modifiers);

    // What a person does to a component before the host reports the event.
    bool setComponentText(Tag window, Tag component, const std::string& text);
    bool setComponentCheck(Tag window, Tag component, int state); // radio groups stay exclusive
    // A value control's value, and the text of the label it shows it in.
    bool setComponentValue(Tag window, Tag component, int value);
    bool selectListRow(Tag window, Tag component, int row); // -1: none

    // The clock GetTimeOfDay reports: fixed at a time, or local time (the default).
    void setTimeOfDay(int hour, int minute, int second);
    void useLocalTime();

    // Inspection; thread-safe copies.
    bool isWindowOpen(Tag window) const;
    std::vector<WindowState> openWindows() const; // in tag order
    std::optional<WindowState> window(Tag window) const;
    std::vector<std::string> listColumn0(Tag window, Tag component) const; // column-0 cells, row by row
    std::vector<std::string> output() const;                               // every output line so far
    // Runs frames in real time until a line printed after the last matched
    // one matches (ECMAScript search); false after the time-out.
    bool waitForOutput(const std::string& regex, double seconds);
    std::string settingsText() const; // the settings file's content ("" when there is none)
    std::string settingsPath() const;
    std::string dataDir() const;
    int toggleCount(char which) const; // 'A' or 'B'
    std::vector<std::string> soundsPlayed() const;
    std::vector<std::string> notices() const;
    std::vector<std::string> alerts() const;
    const PluginInfo& pluginInfo() const;
    const PluginCallbacks& callbacks() const;
    int pluginId() const;
    // What AddMenu / AddMenuItem registered: ("MBar/plug", "Plugins"),
    // ("MBar/plug/cvMN", "Corvane"), in the order registered.
    const std::vector<std::pair<std::string, std::string>>& menuItems() const;

    HostWeather weather() const;
    WindLayerTable windLayers() const;
    // The airports of the host's world (read from the airport file at first use).
    std::vector<Airport> airports() const;
    // Reads a flight plan file (format in data/README.md); on a fault the
    // plan stays as it was and error names the line.
    bool loadFlightPlan(const std::string& path, std::string& error);
    HostFlightPlan flightPlan() const;
    void setTeamSpeakMode(TeamSpeakMode mode);
    // Libraries the plug-in loaded and has not freed.
    int librariesLoaded() const;

    // The pilot's aircraft. It is ready once the plug-in is loaded and flies
    // every frame from its heading, ground speed and vertical speed.
    // Latitude and longitude in degrees, east and north positive.
    void setUserReady(bool ready);
    void setUserPosition(double latitude, double longitude, double altitudeFeet);
    void setUserHeading(double degrees);
    void setUserSpeed(double knots, double verticalFeetPerMinute = 0);
    // Until the next heading or speed change, the attitude the host reports.
    void setUserOrientation(const Vector3& orientation);
    void setCom1(double megahertz);
    // The transponder's mode value, code and reply value.
    void setTransponder(int mode, double code, int reply = 0);
    // The pilot's knob and code: the reply value (an ident going on) stays.
    void setTransponderControls(int mode, double code);
    // Ident: the reply value is 1 for kIdentSeconds of simulated time.
    static constexpr double kIdentSeconds = 18;
    void identTransponder();
    struct Transponder {
        int mode = 0;
        double code = 0;
        int reply = 0;
        bool ident = false;
    };
    Transponder transponder() const;
    // The plug-in's link to its network server, as its connect window and
    // console show it.
    ServerLink serverLink() const;
    // The group tag the transponder system answers to ('kt76' at start).
    void setTransponderGroup(Tag group);
    Position userPosition() const;
    double com1() const;
    // The host objects the plug-in created and has not destroyed, oldest first.
    std::vector<HostObject> hostObjects() const;
    // Every model file name CreateObject was asked for, in order.
    std::vector<std::string> objectRequests() const;

    // The operation table handed to the plug-in (kHostOpCount slots).
    OpTable table() const;
    // Writes one output line: shown on the output stream and recorded.
    void print(const std::string& line);

    struct Impl; // host/host_state.h
    Impl& impl() { return *impl_; }

  private:
    bool start(std::string& error);
    std::unique_ptr<Impl> impl_;
};

std::string tagToText(Tag tag); // 'cvMN' -> "cvMN"
// One line per script command (its arguments and what it does), for --help and `help`.
std::string scriptCommandHelp();
Tag tagFromText(const std::string& text); // "cvMN" -> 'cvMN'; 0 unless exactly four characters

} // namespace host
