// The program-wide objects, all created here, empty, at load.
#include "core/globals.h"

#include "atc/atc_list.h"
#include "core/options.h"
#include "core/settings.h"
#include "peer/peer_session.h"
#include "traffic/aircraft_choice.h"
#include "traffic/own_aircraft.h"
#include "traffic/traffic_hooks.h"
#include "traffic/traffic_list.h"
#include "ui/flight_plan.h"
#include "ui/main_window.h"
#include "weather/weather_state.h"

namespace {
// Objects in one file are constructed in the order of their declaration and destroyed in reverse,
// so moving a line here changes both orders. Other files can reach them only through the functions
// below.
CMainWindow theMainWindow;
MainOptions theOptions;
IdleTimers theIdleTimers;
PilotIdentity thePilot;
OwnAircraft theOwnAircraft;
TrafficList theTrafficList;
AircraftChoice theAircraftChoice;
TrafficHooks theTrafficHooks;
FlightPlan theFlightPlan;
WeatherState theWeather;
AtcList theAtcList;
} // namespace

// These three begin as null, unlike the objects above, so users must test them first, as the idle
// loop does.
CDPlaySession* g_pDPlaySession = nullptr;
CDPPlayerList* g_pDPPlayerList = nullptr;
CFoundSessions* FoundSessions = nullptr;

// Returns the same object each time. A global constructor in another file must not rely on it,
// since the order of construction between files is not fixed.
CMainWindow& mainWindow()
{
    return theMainWindow;
}
MainOptions& options()
{
    return theOptions;
}
IdleTimers& idleTimers()
{
    return theIdleTimers;
}
OwnAircraft& ownAircraft()
{
    return theOwnAircraft;
}
TrafficList& trafficList()
{
    return theTrafficList;
}
PilotIdentity& pilot()
{
    return thePilot;
}
AircraftChoice& aircraftChoice()
{
    return theAircraftChoice;
}
AtcList& atcList()
{
    return theAtcList;
}
TrafficHooks& trafficHooks()
{
    return theTrafficHooks;
}
FlightPlan& flightPlan()
{
    return theFlightPlan;
}
WeatherState& weather()
{
    return theWeather;
}
