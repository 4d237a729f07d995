// The program-wide objects: declared here, created empty at load in one
// file of the roof, living until unload. Each is used through the header of
// its own type.
#pragma once

class CMainWindow;
struct MainOptions;
struct IdleTimers;
struct PilotIdentity;
struct OwnAircraft;
class TrafficList;
struct AircraftChoice;
class AtcList;
struct FlightPlan;
struct WeatherState;
class CDPlaySession;
class CDPPlayerList;
class CFoundSessions;
struct TrafficHooks;

CMainWindow& mainWindow();
MainOptions& options();
IdleTimers& idleTimers();
PilotIdentity& pilot();
OwnAircraft& ownAircraft();
TrafficList& trafficList();
AircraftChoice& aircraftChoice();
AtcList& atcList();
FlightPlan& flightPlan();
// The weather requests' stations, search and web fetches.
WeatherState& weather();
// What the traffic floor reports to the floors above.
TrafficHooks& trafficHooks();

// The peer objects: none exist until the peer session is started; they
// change only under the peer lock.
extern CDPlaySession* g_pDPlaySession;
extern CDPPlayerList* g_pDPPlayerList;
extern CFoundSessions* FoundSessions;
