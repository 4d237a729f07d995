// The plug-in's windows: the tag each is addressed by and the window file it
// is made from, named once for every floor.
#pragma once

#include "core/host.h"

constexpr Tag kMainWindow = 'cvMN';
constexpr Tag kConnectWindow = 'cvCN';
constexpr Tag kAtcWindow = 'cvTC';
constexpr Tag kFlightPlanWindow = 'cvFP';
constexpr Tag kAircraftWindow = 'cvAC';
constexpr Tag kAboutBox = 'cvPC';
constexpr Tag kPeerSessionWindow = 'cvPS';

constexpr const char* kMainWindowFile = "cvMain.win";
constexpr const char* kConnectWindowFile = "cvConnect.win";
constexpr const char* kAtcWindowFile = "cvATC.win";
constexpr const char* kFlightPlanWindowFile = "cvFP.win";
constexpr const char* kAircraftWindowFile = "cvAcft.WIN";
constexpr const char* kAboutBoxFile = "cvPic.win";
constexpr const char* kPeerSessionWindowFile = "cvP2PSession.win";
