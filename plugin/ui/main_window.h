// The main window 'cvMN': console, command line, options and menus.
#pragma once

#include <mutex>

#include "core/host.h"

class TrafficList;

class CMainWindow {
  public:
    int pluginId = 0;
    // Set while the window is open; the idle loop runs only then.
    bool open = false;
    std::mutex consoleLock;
};

// Program-wide option values shown and changed in the main window.
struct MainOptions {
    int trafficDistance = 0; // nautical miles; 0 shows no other pilot
    int autoWeather = 1;
    int peerVoice = 0;
    int altitudeOffset = 0; // subtracted from the own reported altitude
    bool hostToggle = true; // the next 'cvhm' calls HostToggleA
};

CMainWindow& mainWindow();
MainOptions& options();

void OpenMainWindow();
void InitMainWindow();
void ShowTransponderMode();
void ShowTunedFrequency(double megahertz);
void RefillPilotPopup(const TrafficList* list);

int MainWindowEvent(Tag component, Tag event, std::uint32_t data);
int AboutBoxEvent(Tag component, Tag event, std::uint32_t data);

// Opens a plug-in window from its file unless it is open already; true when
// it was opened now.
bool OpenPluginWindow(Tag window, const char* file);
