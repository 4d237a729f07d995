#include "app/routes.h"

#include <atomic>

#include "atc/atc_list.h"
#include "atc/atc_window.h"
#include "atc/text_messages.h"
#include "atc/voice_switch.h"
#include "net/dispatch.h"
#include "net/model_requests.h"
#include "net/service_packets.h"
#include "net/session.h"
#include "peer/peer_session.h"
#include "traffic/own_aircraft.h"
#include "traffic/traffic_hooks.h"
#include "traffic/traffic_list.h"
#include "ui/flight_plan_window.h"
#include "ui/main_window.h"
#include "weather/weather.h"
#include "weather/winds.h"

namespace {

// "$AR", then the winds request for the station it answered.
void routeAR(const PacketRecord& packet)
{
    RequestWindsAfterMetar(handleAR(packet));
}

// Classes 1 and 2, in the order of comparison. A null handler accepts the
// code without action: "#CD", "#DL" and "#TD" always, the others while the
// subsystem that handles them has no handler here. The model exchange
// goes by the code of its setting ("#CV" unless set otherwise).
// clang-format off
const DispatchRow kPacketRows[] = {
    {"#TM", &handleTM},
    {"#DA", &handleDA},
    {"#CD", nullptr},
    {"#WD", &handleWD},
    {ModelInfoCode(), &handleCV},    // aircraft information
    {"#DL", nullptr},
    {"#TD", nullptr},
    {"#DP", &handleDP},    // a pilot logged off
    {"$ER", &handleER},
    {"$PI", &handlePI},
    {"$PO", &handlePO},
    {"$!!", &handleKill},
    {"$AR", &routeAR},    // METAR reply, then the winds request
    {"$CQ", &handleCQ},
    {"$CR", &handleCR},    // answers to queries: the ATIS lines
};
// clang-format on

// What the windows have not shown yet, taken by the host's thread once per
// frame; side by side, so that a quiet frame reads one cache line.
struct StaleWindows {
    // Set by any thread that changes the traffic list.
    std::atomic<bool> pilotPopup{false};
    // Set by the ATC handlers, on the host's thread.
    bool atcWindow = false;
};
StaleWindows stale;

void markPilotPopupStale(const TrafficList&)
{
    stale.pilotPopup.store(true, std::memory_order_relaxed);
}

void markAtcWindowStale()
{
    stale.atcWindow = true;
}

// The own position is known from the start of a session, so that the
// first reports of other pilots are measured from it.
void sessionConnected()
{
    DeleteMetarFile();
    UpdateFlyParameters();
}

void switchToTunedStation(float megahertz)
{
    if (AtcStation* station = FindAtcStationByFrequency(megahertz))
        SwitchToStation(station, false);
}

} // namespace

void InstallRoutes()
{
    PacketRoutes packets;
    packets.rows = kPacketRows;
    packets.rowCount = static_cast<int>(sizeof kPacketRows / sizeof kPacketRows[0]);
    packets.position = &handleAT;        // class 3, "@"
    packets.controller = &handlePERCENT; // class 4, "%"
    InstallPacketRoutes(packets);

    SetSessionConnectedHook(&sessionConnected);
    SetTunedFrequencyHook(&ShowTunedFrequency);
    SetFrequencyCodeSource(&ComFrequencyCode);
    SetNoWeatherProfileHook(&NoWeatherProfile);
    SetAtcWindowStaleHook(&markAtcWindowStale);

    TrafficHooks& traffic = trafficHooks();
    traffic.pilotsChanged = &markPilotPopupStale;
    traffic.transponderModeChanged = &ShowTransponderMode;
    traffic.comTuned = &switchToTunedStation;
    traffic.positionReported = &ExpireAtcStations;
    traffic.aircraftPicked = &RefreshFlightPlanAircraft;
    traffic.peerModelPicked = &UpdatePeerInfo;
}

void RefreshChangedWindows()
{
    if (stale.pilotPopup.load(std::memory_order_relaxed) &&
        stale.pilotPopup.exchange(false, std::memory_order_relaxed))
        RefillPilotPopup(trafficList());
    if (stale.atcWindow) {
        stale.atcWindow = false;
        RefillOpenAtcWindow();
    }
}
