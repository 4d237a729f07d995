// The host operations handed to the plug-in. Each reaches the current host
// through the program-wide pointer and works under the host's one mutex.
#include "host/host_state.h"
#include "host/ini_file.h"
#include "host/window_file.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace host {
namespace {

using Lock = std::lock_guard<std::mutex>;

std::string str(const char* text)
{
    return text ? text : "";
}

// Runs f(component) under the lock when the component exists; returns
// fallback otherwise.
template <class R, class F> R withComponent(Tag window, Tag tag, R fallback, F f)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return fallback;
    Lock lock(d->mutex);
    ComponentState* c = d->component(window, tag);
    return c ? f(*c) : fallback;
}

template <class F> void withComponent(Tag window, Tag tag, F f)
{
    withComponent(window, tag, 0, [&](ComponentState& c) {
        f(c);
        return 0;
    });
}

bool rowInRange(const ComponentState& c, int row)
{
    return row >= 0 && row < static_cast<int>(c.rows.size());
}

constexpr int kMaxColumns = 256;
constexpr int kMaxPopupItems = 10000;

// --- Identity ---------------------------------------------------------------

int opGetPluginId(int referenceNumber)
{
    return StandInHost::pluginIdFor(referenceNumber);
}

// --- Windows ----------------------------------------------------------------

int opCreateWindow(Tag window, const char* file, int owner)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return 0;
    const std::string name = str(file);
    const std::string path = resolveDataFile(d->options.dataDir, name);
    if (path.empty()) {
        d->print("host: window file \"" + name + "\" not found in " + d->options.dataDir);
        return 0;
    }
    WindowState w;
    std::string error;
    if (!parseWindowFile(readWholeFile(path), w, error)) {
        d->print("host: window file \"" + name + "\" " + error);
        return 0;
    }
    w.tag = window;
    w.file = name;
    w.owner = owner;
    Lock lock(d->mutex);
    if (d->windows.count(window)) {
        d->print("host: window " + tagToText(window) + " is already open");
        return 1;
    }
    d->windows.emplace(window, std::move(w));
    d->print("window: open " + tagToText(window));
    return 1;
}

void opCloseWindow(Tag window)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    if (d->windows.erase(window))
        d->print("window: close " + tagToText(window));
}

int opIsWindowOpen(Tag window)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return 0;
    Lock lock(d->mutex);
    return d->windows.count(window) ? 1 : 0;
}

void opRaiseWindow(Tag window)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    if (auto w = d->windows.find(window); w != d->windows.end()) {
        w->second.minimized = false;
        ++w->second.raiseCount;
    }
}

void opMinimizeWindow(Tag window)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    if (auto w = d->windows.find(window); w != d->windows.end())
        w->second.minimized = true;
}

void opFocusComponent(Tag window, Tag component)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    if (!d->component(window, component))
        return;
    for (auto& c : d->windows[window].components)
        c.focused = c.tag == component;
}

void opRefreshComponent(Tag window, Tag component)
{
    withComponent(window, component, [](ComponentState& c) { ++c.refreshCount; });
}

// --- Components -------------------------------------------------------------

void opSetButtonText(Tag window, Tag component, const char* text)
{
    withComponent(window, component, [&](ComponentState& c) { c.text = text ? text : ""; });
}

int opGetCheckState(Tag window, Tag component)
{
    return withComponent(window, component, 0, [](ComponentState& c) { return c.check; });
}

void opSetCheckState(Tag window, Tag component, int on)
{
    withComponent(window, component, [&](ComponentState& c) { setCheck(*currentState(), window, c, on); });
}

int opGetButtonState(Tag window, Tag component)
{
    return withComponent(window, component, 0, [](ComponentState& c) { return c.buttonState; });
}

void opSetButtonState(Tag window, Tag component, int on)
{
    withComponent(window, component, [&](ComponentState& c) {
        if (c.kind == "checkbox" || c.kind == "radio")
            setCheck(*currentState(), window, c, on);
        else
            c.buttonState = on;
    });
}

void opSetPopupItem(Tag window, Tag component, int index, const char* text)
{
    StandInHost::Impl* d = currentState();
    withComponent(window, component, [&](ComponentState& c) {
        if (index < 0 || index >= kMaxPopupItems) {
            d->print("host: SetPopupItem index " + std::to_string(index) + " refused");
            return;
        }
        if (index >= static_cast<int>(c.items.size()))
            c.items.resize(static_cast<std::size_t>(index) + 1, PopupItem{0, {}});
        c.items[static_cast<std::size_t>(index)].text = str(text);
    });
}

void opClearPopup(Tag window, Tag component)
{
    withComponent(window, component, [](ComponentState& c) {
        c.items.clear();
        c.selectedItem = -1;
    });
}

void opSelectPopupItem(Tag window, Tag component, std::uint32_t item)
{
    withComponent(window, component, [&](ComponentState& c) {
        if (item < 0x20202020u) {
            if (item < c.items.size())
                c.selectedItem = static_cast<int>(item);
            return;
        }
        for (std::size_t i = 0; i < c.items.size(); ++i)
            if (c.items[i].tag == item) {
                c.selectedItem = static_cast<int>(i);
                return;
            }
    });
}

int opGetPopupSelection(Tag window, Tag component, char* buffer, int size)
{
    copyOut("", buffer, size);
    return withComponent(window, component, -1, [&](ComponentState& c) {
        if (c.selectedItem < 0 || c.selectedItem >= static_cast<int>(c.items.size()))
            return -1;
        copyOut(c.items[static_cast<std::size_t>(c.selectedItem)].text, buffer, size);
        return c.selectedItem;
    });
}

void opGetLabelText(Tag window, Tag component, char* buffer, int size)
{
    copyOut("", buffer, size);
    withComponent(window, component, [&](ComponentState& c) { copyOut(c.text, buffer, size); });
}

// Labels and fields keep their text alike; each set counts, also of the same text.
void setTextOf(Tag window, Tag component, const char* text)
{
    withComponent(window, component, [&](ComponentState& c) {
        c.text = text ? text : "";
        ++c.textSets;
    });
}

void opSetLabelText(Tag window, Tag component, const char* text)
{
    setTextOf(window, component, text);
}

void opSetPasswordMode(Tag window, Tag component, int on)
{
    withComponent(window, component, [&](ComponentState& c) { c.password = on != 0; });
}

void opSetFieldText(Tag window, Tag component, const char* text)
{
    setTextOf(window, component, text);
}

void opGetFieldText(Tag window, Tag component, char* buffer, int size)
{
    copyOut("", buffer, size);
    withComponent(window, component, [&](ComponentState& c) { copyOut(c.text, buffer, size); });
}

void opSetComponentValue(Tag window, Tag component, int value)
{
    withComponent(window, component, [&](ComponentState& c) { c.value = value; });
}

void opSetPicture(Tag window, Tag component, const char* file)
{
    withComponent(window, component, [&](ComponentState& c) { c.picture = str(file); });
}

// --- Lists ------------------------------------------------------------------

int opGetListRowCount(Tag window, Tag component)
{
    return withComponent(window, component, 0,
                         [](ComponentState& c) { return static_cast<int>(c.rows.size()); });
}

int opGetListColumnCount(Tag window, Tag component)
{
    return withComponent(window, component, 0,
                         [](ComponentState& c) { return static_cast<int>(c.columns.size()); });
}

void opAddListColumn(Tag window, Tag component, int width, const char* title)
{
    withComponent(window, component, [&](ComponentState& c) {
        if (c.columns.size() < kMaxColumns)
            c.columns.push_back({width, str(title)});
    });
}

void opClearListColumns(Tag window, Tag component)
{
    withComponent(window, component, [](ComponentState& c) { c.columns.clear(); });
}

void opAddListRow(Tag window, Tag component, int)
{
    withComponent(window, component,
                  [](ComponentState& c) { c.rows.emplace_back(std::max<std::size_t>(1, c.columns.size())); });
}

void opDeleteListRow(Tag window, Tag component, int row)
{
    withComponent(window, component, [&](ComponentState& c) {
        if (!rowInRange(c, row))
            return;
        c.rows.erase(c.rows.begin() + row);
        for (int* r : {&c.selectedRow, &c.shownRow}) {
            if (*r == row)
                *r = -1;
            else if (*r > row)
                --*r;
        }
    });
}

void opClearListRows(Tag window, Tag component)
{
    withComponent(window, component, [](ComponentState& c) {
        c.rows.clear();
        c.selectedRow = c.shownRow = -1;
    });
}

int opGetListSelection(Tag window, Tag component, int startRow)
{
    return withComponent(window, component, -1, [&](ComponentState& c) {
        return c.selectedRow >= 0 && c.selectedRow >= startRow ? c.selectedRow : -1;
    });
}

void opSetListCell(Tag window, Tag component, int row, int column, const char* text)
{
    StandInHost::Impl* d = currentState();
    withComponent(window, component, [&](ComponentState& c) {
        if (!rowInRange(c, row) || column < 0 || column >= kMaxColumns)
            return;
        auto& cells = c.rows[static_cast<std::size_t>(row)];
        if (column >= static_cast<int>(cells.size()))
            cells.resize(static_cast<std::size_t>(column) + 1);
        cells[static_cast<std::size_t>(column)] = str(text);
        if (c.echo && column == 0) {
            d->print("console: " + str(text));
            d->link = linkAfterConsoleLine(d->link, str(text), clockText(*d));
        }
    });
}

void opGetListCell(Tag window, Tag component, int row, int column, char* buffer, int size)
{
    copyOut("", buffer, size);
    withComponent(window, component, [&](ComponentState& c) {
        if (!rowInRange(c, row) || column < 0)
            return;
        const auto& cells = c.rows[static_cast<std::size_t>(row)];
        if (column < static_cast<int>(cells.size()))
            copyOut(cells[static_cast<std::size_t>(column)], buffer, size);
    });
}

void opShowListRow(Tag window, Tag component, int row)
{
    withComponent(window, component, [&](ComponentState& c) {
        if (rowInRange(c, row))
            c.selectedRow = c.shownRow = row;
    });
}

// --- Menus and keys ---------------------------------------------------------

void opAddMenu(int, Tag bar, Tag menu, const char* title)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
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

// --- Settings ---------------------------------------------------------------

// Names and values that would break the file's line structure are refused.
bool writable(StandInHost::Impl& d, const std::string& section, const std::string& k,
              const std::string& value)
{
    const char* why = nullptr;
    if (section.empty() || section.find_first_of("[]\r\n") != std::string::npos)
        why = "bad section name";
    else if (k.empty() || k.find_first_of("=[;#\r\n") != std::string::npos)
        why = "bad key name";
    else if (value.find_first_of("\r\n") != std::string::npos)
        why = "a value may not hold a line break";
    if (why)
        d.print("host: settings write [" + section + "] " + k + " refused: " + why);
    return !why;
}

std::optional<std::string> readSetting(StandInHost::Impl& d, const char* section, const char* k)
{
    if (!section || !k)
        return std::nullopt;
    Lock lock(d.mutex);
    return iniLookup(readWholeFile(d.options.settingsFile), section, k);
}

void writeSetting(StandInHost::Impl& d, const std::string& section, const std::string& k,
                  const std::string& value)
{
    if (!writable(d, section, k, value))
        return;
    Lock lock(d.mutex);
    // A file that is there but cannot be read is never written over: the
    // new text would hold this one key and lose every other line.
    std::string stored, error;
    if (!readExistingFile(d.options.settingsFile, stored, error)) {
        d.print("host: settings write [" + section + "] " + k + " refused: the settings file " +
                d.options.settingsFile + " cannot be read (" + error + ")");
        return;
    }
    const std::string text = iniAssign(stored, section, k, value);
    if (!replaceFileAtomically(d.options.settingsFile, text, error))
        d.print("host: cannot save the settings: " + error);
}

int opReadIniInt(const char* section, const char* k, int* value)
{
    StandInHost::Impl* d = currentState();
    if (!d || !value)
        return 0;
    const auto text = readSetting(*d, section, k);
    if (!text)
        return 0;
    const char* s = text->c_str();
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s)
        return 0; // not a number: the preset stays
    *value = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
    return 1;
}

int opReadIniString(const char* section, const char* k, char* buffer, int size)
{
    StandInHost::Impl* d = currentState();
    if (!d || !buffer || size <= 0)
        return 0;
    const auto text = readSetting(*d, section, k);
    if (!text)
        return 0;
    copyOut(*text, buffer, size);
    return 1;
}

void opWriteIniInt(const char* section, const char* k, const int* value)
{
    StandInHost::Impl* d = currentState();
    if (d && section && k && value)
        writeSetting(*d, section, k, std::to_string(*value));
}

void opWriteIniString(const char* section, const char* k, const char* text)
{
    StandInHost::Impl* d = currentState();
    if (d && section && k)
        writeSetting(*d, section, k, str(text));
}

// --- Objects ----------------------------------------------------------------

ObjectRecord* opCreateObject(const char* modelFile)
{
    StandInHost::Impl* d = currentState();
    if (!d || !modelFile)
        return nullptr;
    const std::string name = modelFile;
    {
        Lock lock(d->mutex);
        d->objectRequests.push_back(name);
    }
    if (name.size() < 6 || strncasecmp(name.c_str(), "cvdat", 5) != 0 || (name[5] != '\\' && name[5] != '/'))
        return nullptr;
    if (resolveDataFile(d->options.dataDir, name).empty())
        return nullptr;
    Lock lock(d->mutex);
    auto record = std::make_unique<ObjectRecord>();
    record->ref = {{'obj ', d->nextObjectId++, 0}};
    std::snprintf(record->modelFile, sizeof record->modelFile, "%s", name.c_str());
    ObjectState& state = d->objectStates[objectKey(record->ref)];
    state.modelFile = name;
    d->objects.push_back({std::move(record), &state});
    return d->objects.back().record.get();
}

void opDestroyObject(ObjectRecord* object)
{
    StandInHost::Impl* d = currentState();
    if (!d || !object)
        return;
    Lock lock(d->mutex);
    for (auto it = d->objects.begin(); it != d->objects.end(); ++it)
        if (it->record.get() == object) {
            d->objectStates.erase(objectKey(object->ref));
            d->objects.erase(it);
            return;
        }
    d->print("host: DestroyObject of an unknown object refused");
}

// Runs f(object state) under the lock; `create` makes the state of a
// reference seen for the first time.
template <class F> void withObject(const ObjectRef* ref, bool create, F f)
{
    StandInHost::Impl* d = currentState();
    if (!d || !ref)
        return;
    Lock lock(d->mutex);
    auto it = d->objectStates.find(objectKey(*ref));
    if (it == d->objectStates.end()) {
        if (!create)
            return;
        it = d->objectStates.emplace(objectKey(*ref), ObjectState{}).first;
    }
    f(it->second);
}

void opSetObjectNames(const ObjectRef* object, const char* name, const char* label)
{
    withObject(object, true, [&](ObjectState& o) {
        o.name = str(name);
        o.label = str(label);
    });
}

void opGetUserObject(ObjectRef* object)
{
    if (object)
        *object = kUserObjectRef;
}

int opIsUserObjectReady()
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return 0;
    Lock lock(d->mutex);
    return d->user.ready ? 1 : 0;
}

void opGetObjectPosition(const ObjectRef* object, Position* p)
{
    if (!p)
        return;
    *p = {};
    withObject(object, false, [&](ObjectState& o) { *p = o.position; });
}

void opSetObjectPosition(const ObjectRef* object, const Position* p)
{
    if (p)
        withObject(object, true, [&](ObjectState& o) { o.position = *p; });
}

void opGetObjectOrientation(const ObjectRef* object, Vector3* v)
{
    if (!v)
        return;
    *v = {};
    withObject(object, false, [&](ObjectState& o) { *v = o.orientation; });
}

void opSetObjectOrientation(const ObjectRef* object, const Vector3* v)
{
    if (v)
        withObject(object, true, [&](ObjectState& o) { o.orientation = *v; });
}

void opGetObjectVelocity(const ObjectRef* object, Vector3* v)
{
    if (!v)
        return;
    *v = {};
    withObject(object, false, [&](ObjectState& o) { *v = o.velocity; });
}

void opSetObjectVelocity(const ObjectRef* object, const Vector3* v)
{
    if (v)
        withObject(object, true, [&](ObjectState& o) {
            o.velocity = *v;
            o.motion = ObjectState::Motion::Velocity;
        });
}

void opSetObjectWorldVelocity(const ObjectRef* object, const Vector3* v)
{
    if (v)
        withObject(object, true, [&](ObjectState& o) {
            o.worldVelocity = *v;
            o.motion = ObjectState::Motion::WorldVelocity;
        });
}

void opGetObjectSpeed(const ObjectRef* object, SpeedRecord* speed)
{
    if (!speed)
        return;
    *speed = {};
    withObject(object, false, [&](ObjectState& o) { speed->value[0] = o.speed; });
}

void opSetObjectSpeed(const ObjectRef* object, float feetPerSecond)
{
    withObject(object, true, [&](ObjectState& o) {
        o.speed = feetPerSecond;
        o.motion = ObjectState::Motion::Speed;
    });
}

double opGetRadioValue(const ObjectRef* object, int kind, int unit, int)
{
    double value = 0;
    withObject(object, false, [&](ObjectState& o) {
        if (auto it = o.radios.find({kind, unit}); it != o.radios.end())
            value = it->second;
    });
    return value;
}

void opSetRadioValue(const ObjectRef* object, int kind, int unit, double value)
{
    withObject(object, true, [&](ObjectState& o) { o.radios[{kind, unit}] = value; });
}

// The transponder is the one system that answers: 'getd' of 'mode' or
// 'rply', addressed by its group tag or by the receiver it handed out.
// Messages for anything else come back untouched (receiver still 0).
void opSendMessage(Message* message)
{
    StandInHost::Impl* d = currentState();
    if (!d || !message || message->id != 'getd')
        return;
    constexpr std::uint32_t kTransponderReceiver = 0x7870;
    Lock lock(d->mutex);
    if (message->group != d->user.transponderGroup && message->receiver != kTransponderReceiver)
        return;
    message->receiver = kTransponderReceiver;
    const int value = message->dataTag == 'mode'   ? d->user.transponderMode
                      : message->dataTag == 'rply' ? d->user.transponderReply
                                                   : 0;
    if (message->type == 'real')
        message->realValue = value;
    else
        message->intValue = value;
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
        timeOfDay(nullptr, h, m, s);
    }
    if (hour)
        *hour = h;
    if (minute)
        *minute = m;
    if (second)
        *second = s;
}

double opGetDistance(const Position* from, const Position* to)
{
    return from && to ? greatCircleFeet(*from, *to) : 0;
}

double opWrapDegrees(double degrees)
{
    double x = std::fmod(degrees, 360.0);
    if (x < 0)
        x += 360.0;
    return x >= 360.0 ? 0.0 : x; // -1e-20 + 360 rounds to 360
}

double opWrapDegreesSigned(double degrees)
{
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

} // namespace

// An operation that adds the time it takes to the frame statistics; the
// clock is read only inside an idle callback on the host's thread.
template <class F, F f> struct Timed;
template <class R, class... A, R (*f)(A...)> struct Timed<R (*)(A...), f> {
    static R call(A... a)
    {
        if (!FrameStats::counting())
            return f(a...);
        struct Clocked {
            FrameStats::Clock::time_point start = FrameStats::Clock::now();
            ~Clocked() { FrameStats::addOperation(FrameStats::Clock::now() - start); }
        } clocked;
        return f(a...);
    }
};

void fillOperationTable(void** table, bool timed)
{
    for (int i = 0; i < kHostOpCount; ++i)
        table[i] = nullptr;
        // The static_cast checks each function against the interface's signature.
#define CORVANE_HOST_FILL(slot, name, result, params)                                                        \
    table[k##name] = timed                                                                                   \
                         ? reinterpret_cast<void*>(static_cast<name##Fn>(&Timed<name##Fn, &op##name>::call)) \
                         : reinterpret_cast<void*>(static_cast<name##Fn>(&op##name));
    CORVANE_HOST_OPS(CORVANE_HOST_FILL)
#undef CORVANE_HOST_FILL
}

double greatCircleFeet(const Position& from, const Position& to)
{
    constexpr double kEarthRadiusFeet = 20925646.0;
    constexpr double kArcSecond = M_PI / (180.0 * 3600.0);
    const double lat1 = from.lat * kArcSecond, lat2 = to.lat * kArcSecond;
    const double dLat = lat2 - lat1, dLon = (to.lon - from.lon) * kArcSecond;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadiusFeet * std::asin(std::sqrt(std::min(1.0, a)));
}

void setCheck(StandInHost::Impl& d, Tag window, ComponentState& c, int on)
{
    // A check state is on or off: any other number counts as on.
    on = on != 0 ? 1 : 0;
    c.check = c.buttonState = on;
    if (c.kind != "radio" || on == 0)
        return;
    for (auto& other : d.windows[window].components)
        if (other.kind == "radio" && other.tag != c.tag && other.group == c.group)
            other.check = other.buttonState = 0;
}

void copyOut(const std::string& text, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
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
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
}

} // namespace host
