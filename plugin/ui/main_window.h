// The main window 'cvMN': console, command line, options and menus.
#pragma once

#include "core/globals.h"
#include "core/host.h"
#include "core/options.h"

class TrafficList;

class CMainWindow {
  public:
    int pluginId = 0;
    // Set while the window is open; the idle loop runs only then.
    bool open = false;
};

void OpenMainWindow();
void InitMainWindow();
// Ends a session whose connection the server closed, as a disconnection
// does, and tells the pilot.
void EndLostConnection();
void ShowTransponderMode();
void ShowTunedFrequency(double megahertz);
void RefillPilotPopup(const TrafficList& list);

int MainWindowEvent(Tag component, Tag event, std::uint32_t data);
int AboutBoxEvent(Tag component, Tag event, std::uint32_t data);

// Opens a plug-in window from its file unless it is open already; true when
// it was opened now.
bool OpenPluginWindow(Tag window, const char* file);
