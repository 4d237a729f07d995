// The program-wide objects, all created here, empty, at load.
#include "core/idle.h"
#include "traffic/own_aircraft.h"
#include "traffic/traffic_list.h"
#include "ui/main_window.h"

namespace {
// Construction in this file runs from theMainWindow down to theTrafficList and destruction back
// up, so no constructor here may rely on an object defined below its own.
CMainWindow theMainWindow;
MainOptions theOptions;
IdleTimers theIdleTimers;
OwnAircraft theOwnAircraft;
TrafficList theTrafficList;
}  // namespace

CMainWindow& mainWindow() { return theMainWindow; }
MainOptions& options() { return theOptions; }
IdleTimers& idleTimers() { return theIdleTimers; }
OwnAircraft& ownAircraft() { return theOwnAircraft; }
TrafficList& trafficList() { return theTrafficList; }
