/*
 * Turns the host's events for the main window into actions and keeps its controls in step with the
 * options. MainWindowEvent picks a handler by component; the menu handlers then pick by the item
 * tag passed as data. InitMainWindow loads stored settings into options() and the controls, and
 * the handlers write later changes back to both. Other plug-in windows are opened through
 * OpenPluginWindow, whose result tells the caller whether the window is new and must be filled.
 * Ending the server session by command or by a lost connection takes the same path, endSession,
 * while shutDown also ends the peer session and closes the windows.
 */
#include "ui/main_window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "atc/atc_list.h"
#include "atc/atc_window.h"
#include "core/console.h"
#include "core/options.h"
#include "core/settings.h"
#include "core/windows.h"
#include "net/connect_window.h"
#include "net/session.h"
#include "peer/peer_session.h"
#include "text/string.h"
#include "traffic/aircraft_choice.h"
#include "traffic/own_aircraft.h"
#include "traffic/traffic_list.h"
#include "ui/command_line.h"
#include "ui/flight_plan.h"
#include "ui/flight_plan_window.h"
#include "weather/weather.h"

namespace {

// Item 0 of the pilot menu. choosePilot recognises it by this text, so RefillPilotPopup must put
// in the same constant.
constexpr const char* kNoPilot = "------";
constexpr int kPilotItemBuffer = 20;
constexpr int kLabelBuffer = 64;

// The traffic distance offered by each item of the distance menu.
int distanceOfItem(std::uint32_t item)
{
    switch (item) {
    case 'mp00': return 100;
    case 'mp10': return 10;
    case 'mp20': return 20;
    case 'mp40': return 40;
    case 'mp5_': return 5;
    default: return 0; // 'mpno' and anything unknown
    }
}

// The decimal integer at the start of a text; 0 when there are no digits.
int leadingInteger(const char* text)
{
    int value = 0;
    return String(text).toInt(value);
}

// Stores a checkbox's state in its variable and setting when it changed.
void storeCheckChange(Tag checkbox, int& variable, const char* key)
{
    // An unchanged box returns early, so the setting is written only for a real change.
    const int state = HostGetCheckState(kMainWindow, checkbox);
    if (state == variable)
        return;
    variable = state;
    WriteSettingInt(key, state);
}

// The menu tag is turned into a number before it is stored: 'mp20' stores 20, 'mpno' stores 0. The
// setting holds the distance and not the tag, and itemOfDistance finds the item again when the
// window is next built.
void chooseDistance(std::uint32_t item)
{
    HostSelectPopupItem(kMainWindow, 'mp__', item);
    options().trafficDistance = distanceOfItem(item);
    WriteSettingInt(kMpDistanceKey, options().trafficDistance);
    const std::string line = "Changed MP distance to: " + std::to_string(options().trafficDistance);
    ConsolePrint(line.c_str());
}

// Prepares a private message: choosing ABC123 puts ".msg ABC123 " in the command line, with the
// trailing space and the focus set so that the pilot can type on at once.
void choosePilot()
{
    char item[kPilotItemBuffer] = "";
    HostGetPopupSelection(kMainWindow, 'spMg', item, kPilotItemBuffer);
    // Emptied before the choice is examined, so that picking the dashes also removes the prefix of
    // a pilot chosen earlier.
    HostSetFieldText(kMainWindow, 'text', "");
    if (std::strcmp(item, kNoPilot) == 0) {
        HostRefreshComponent(kMainWindow, 'text');
        return;
    }
    const std::string command = std::string(".msg ") + item + " ";
    HostSetFieldText(kMainWindow, 'text', command.c_str());
    HostFocusComponent(kMainWindow, 'text');
}

// The item of the distance menu that offers this distance.
Tag itemOfDistance(int distance)
{
    // The inverse of distanceOfItem. The stored 0 comes back as 'mpno' through the default case,
    // so a new distance must be added to both switches.
    switch (distance) {
    case 100: return 'mp00';
    case 10: return 'mp10';
    case 20: return 'mp20';
    case 40: return 'mp40';
    case 5: return 'mp5_';
    default: return 'mpno';
    }
}

// Other pilots and controllers go with the session.
void endSession()
{
    CloseServerSession();
    RemoveAllAircraft(false);
    ClearAtcList();
}

void disconnect()
{
    // Without a session the traffic and controller lists are left alone and only the message
    // appears.
    if (!ServerSessionExists()) {
        ConsolePrint("Not connected to standard network");
        return;
    }
    endSession();
    ConsolePrint("Disconnected from standard network");
}

// Goes further than endSession: the peer session, the station search and the plug-in's windows end
// too.
void shutDown()
{
    ShutdownPeerSession();
    DeleteStationSearch();
    RemoveAllAircraft(true);
    ClearAtcList();
    CloseServerSession();
    ResetConsole();
    for (Tag window : {kMainWindow, kConnectWindow, kAtcWindow, kFlightPlanWindow, kAircraftWindow, kAboutBox,
                       kPeerSessionWindow})
        HostCloseWindow(window);
    // With the flag cleared, the next OpenMainWindow builds a new window instead of raising one.
    mainWindow().open = false;
}

void connectMenu(std::uint32_t item)
{
    switch (item) {
    case 'conn':
        // Without a chosen model the aircraft window opens as well, but the connect window does
        // not wait for the choice. Each is loaded only if it was created now, so one already open
        // keeps what the pilot entered.
        if (!AircraftModelChosen() && OpenPluginWindow(kAircraftWindow, kAircraftWindowFile))
            LoadModelTable();
        if (OpenPluginWindow(kConnectWindow, kConnectWindowFile))
            LoadConnectWindow();
        break;
    case 'disc': disconnect(); break;
    case 'exit': shutDown(); break;
    default: break;
    }
}

void atcMenu(std::uint32_t item)
{
    switch (item) {
    case 'atcd':
        if (OpenPluginWindow(kAtcWindow, kAtcWindowFile))
            FillAtcWindow();
        break;
    case 'fpln':
        if (OpenPluginWindow(kFlightPlanWindow, kFlightPlanWindowFile))
            OpenFlightPlanWindow();
        break;
    case 'rpln': SendFlightPlan(); break;
    default: break;
    }
}

void helpMenu(std::uint32_t item)
{
    switch (item) {
    case 'abut':
        if (OpenPluginWindow(kAboutBox, kAboutBoxFile))
            HostSetPicture(kAboutBox, 'sPic', "splash.pbm");
        break;
    case 'cvhm':
        // The host's two toggles alternate, starting with A.
        if (options().hostToggle) {
            HostToggleA();
            options().hostToggle = false;
        } else {
            HostToggleB();
            options().hostToggle = true;
        }
        break;
    default: break;
    }
}

void peerMenu(std::uint32_t item)
{
    switch (item) {
    case 'hSes': {
        std::lock_guard<std::recursive_mutex> lock(peerLock());
        // Hosting needs an existing session object that is not hosting yet; otherwise the item
        // does nothing.
        if (g_pDPlaySession != nullptr && !g_pDPlaySession->hosting)
            HostPeerSession();
        break;
    }
    case 'lSes':
        if (g_pDPlaySession != nullptr && g_pDPlaySession->inSession)
            LeavePeerSession();
        break;
    case 'TfAc':
        if (OpenPluginWindow(kAircraftWindow, kAircraftWindowFile)) {
            SetPeerChoicePending();
            LoadModelTable();
        }
        break;
    case 'sHos':
        if (OpenPluginWindow(kPeerSessionWindow, kPeerSessionWindowFile)) {
            // One lock covers both the filling of the lists and the reading of the hosting flag.
            // It is recursive, so a function called here may take it again on the same thread.
            std::lock_guard<std::recursive_mutex> lock(peerLock());
            FillPeerSessionLists();
            HostSetCheckState(kPeerSessionWindow, 'voTr', 0);
            if (g_pDPlaySession != nullptr && g_pDPlaySession->hosting)
                HostSetLabelText(kPeerSessionWindow, 'stLb', "* Hosting *");
        }
        break;
    default: break;
    }
}

} // namespace

bool OpenPluginWindow(Tag window, const char* file)
{
    // An open window is neither raised nor rebuilt. False tells the caller not to fill it a second
    // time.
    if (HostIsWindowOpen(window))
        return false;
    HostCreateWindow(window, file, mainWindow().pluginId);
    return true;
}

void OpenMainWindow()
{
    CMainWindow& main = mainWindow();
    // Set before any window is created, because OpenPluginWindow passes this id to the host.
    main.pluginId = PluginId();
    flightPlan().pluginId = main.pluginId;
    // Both the flag and the host are asked: if the window is gone while the flag is still set, a
    // new one is built. Raising an existing window leaves the weather timer, the options and the
    // console untouched.
    if (main.open && HostIsWindowOpen(kMainWindow)) {
        HostRaiseWindow(kMainWindow);
        return;
    }
    idleTimers().weather = kFirstWeatherDelay;
    HostShowNotice("Creating Corvane Window...", 1);
    HostCreateWindow(kMainWindow, kMainWindowFile, main.pluginId);
    InitMainWindow();
    // Set only after InitMainWindow has filled the controls, as the idle loop starts to run with
    // it.
    main.open = true;
    ConsolePrint("Please choose your aircraft now");
    if (OpenPluginWindow(kAircraftWindow, kAircraftWindowFile))
        LoadModelTable();
    // The peer session may outlive a window, so it is started only when none has been.
    if (!PeerSessionStarted())
        StartPeerSession();
}

// Brings a newly created window into line with settings and options. It expects the window to
// exist and overwrites the distance, automatic weather and peer voice options with their stored
// values.
void InitMainWindow()
{
    MainOptions& opts = options();
    HostSelectPopupItem(kMainWindow, 'spMg', 0);
    opts.trafficDistance = ReadSettingInt(kMpDistanceKey, kMpDistanceDefault);
    HostSelectPopupItem(kMainWindow, 'mp__', itemOfDistance(opts.trafficDistance));
    // The altitude offset is not read from the settings; the value held in options() is shown
    // again. The label matters as well as the control, since MainWindowEvent reads the offset back
    // from the label.
    HostSetComponentValue(kMainWindow, 'atco', opts.altitudeOffset);
    HostSetLabelText(kMainWindow, 'atcv', std::to_string(opts.altitudeOffset).c_str());
    ShowTransponderMode();
    // Old columns go first, so that the list ends up with the one History column.
    HostClearListColumns(kMainWindow, 'hist');
    HostAddListColumn(kMainWindow, 'hist', 1024, "History");
    opts.autoWeather = ReadSettingInt(kAutoWeatherKey, kAutoWeatherDefault);
    HostSetCheckState(kMainWindow, 'idnt', opts.autoWeather);
    opts.peerVoice = ReadSettingInt(kEnableNatServerKey, kEnableNatServerDefault);
    HostSetCheckState(kMainWindow, 'iP2P', opts.peerVoice);
    // This box has no variable in the options here; the setting itself is its only store.
    HostSetCheckState(kMainWindow, 'lAIr', ReadSettingInt(kLowAiResKey, kLowAiResDefault));
    // A fresh window's box decides, not one of an earlier window.
    SetPeerVoiceActivation(HostGetButtonState(kMainWindow, 'vAut') != 0);
    ResetConsole();
}

void EndLostConnection()
{
    endSession();
    ConsolePrint("Connection to server lost");
    PlayMyAttention();
}

void ShowTransponderMode()
{
    static const char* const names[] = {"Off", "Standby", "Mode A", "Mode C"};
    const int mode = ownAircraft().transponderMode;
    // A mode outside 0 to 3 is shown as "Off" and never indexes past the names: 2 gives "Mode A",
    // 7 gives "Off".
    HostSetFieldText(kMainWindow, 'modT', mode >= 0 && mode <= 3 ? names[mode] : names[0]);
}

void ShowTunedFrequency(double megahertz)
{
    char text[32];
    // Three decimals are kept even when they are zeros: 122.8 is shown as 122.800.
    std::snprintf(text, sizeof text, "%.03f", megahertz);
    HostSetFieldText(kMainWindow, 'aFrq', text);
}

void RefillPilotPopup(const TrafficList& list)
{
    // The pilot chosen stays chosen while others come and go.
    char chosen[kPilotItemBuffer] = "";
    // The name is remembered, not just the item number, because numbers shift as pilots come and
    // go. It must be read before the menu is cleared.
    const int before = HostGetPopupSelection(kMainWindow, 'spMg', chosen, kPilotItemBuffer);
    HostClearPopup(kMainWindow, 'spMg');
    HostSetPopupItem(kMainWindow, 'spMg', 0, kNoPilot);
    int keep = 0;
    for (int i = 0; i < list.Count(); ++i) {
        // Item 0 is taken by the dashes, so the aircraft at index 2 becomes item 3.
        HostSetPopupItem(kMainWindow, 'spMg', i + 1, list.CallsignAt(i));
        // Compares at most 19 characters, all that the buffer holds besides its terminator, and
        // the first match wins. When the dashes were chosen, or the pilot has left, keep stays 0
        // and the dashes are selected.
        if (before > 0 && keep == 0 && std::strncmp(list.CallsignAt(i), chosen, kPilotItemBuffer - 1) == 0)
            keep = i + 1;
    }
    HostSelectPopupItem(kMainWindow, 'spMg', static_cast<std::uint32_t>(keep));
}

// Returns 1 for an event of a component handled here and 0 for the rest.
int MainWindowEvent(Tag component, Tag event, std::uint32_t data)
{
    // Turned away before the switch, so that these events cannot set off a component's action,
    // such as a menu handler that does not look at the event itself.
    if (event == 'move' || event == 'foci' || event == 'cof!')
        return 0;
    MainOptions& opts = options();
    switch (component) {
    case 'MINI': HostMinimizeWindow(kMainWindow); break;
    case 'clos':
    // Only the flag is cleared; server and peer sessions are not ended, unlike with the 'exit'
    // item.
    case 'actn': mainWindow().open = false; break;
    case 'atc_': atcMenu(data); break;
    case 'atco':
        if (event == 'valu') {
            char text[kLabelBuffer] = "";
            HostGetLabelText(kMainWindow, 'atcv', text, kLabelBuffer);
            opts.altitudeOffset = leadingInteger(text);
        }
        break;
    case 'idnt': storeCheckChange('idnt', opts.autoWeather, kAutoWeatherKey); break;
    case 'iP2P': storeCheckChange('iP2P', opts.peerVoice, kEnableNatServerKey); break;
    case 'lAIr': WriteSettingInt(kLowAiResKey, HostGetCheckState(kMainWindow, 'lAIr')); break;
    case 'mp__': chooseDistance(data); break;
    case 'hlmn': helpMenu(data); break;
    case 'cnmn': connectMenu(data); break;
    case 'P2Pm': peerMenu(data); break;
    case 'size': ScrollConsoleToEnd(); break;
    case 'spMg':
        if (event == 'slct')
            choosePilot();
        break;
    case 'text':
        if (event == 'tent') {
            // The line is executed first, then the menu goes back to the dashes, so that it no
            // longer names the pilot of the message just entered.
            ExecuteCommandLine();
            HostSelectPopupItem(kMainWindow, 'spMg', 0);
        }
        break;
    case 'vAut':
        if (event == 'chek' || event == 'uchk')
            SetPeerVoiceActivation(HostGetButtonState(kMainWindow, 'vAut') != 0);
        break;
    default: return 0;
    }
    return 1;
}

int AboutBoxEvent(Tag, Tag event, std::uint32_t)
{
    if (event != 'actn')
        return 0;
    HostCloseWindow(kAboutBox);
    return 1;
}
