/*
 * Fills the flight plan window from the stored plan and reads it back when the pilot accepts it.
 * Opening the window completes blank entries from the host's own plan and sets both times from the
 * clock, writing these values into the stored plan as well. Later edits live only in the window
 * until the OK button copies them into the plan and sends it; Cancel drops them.
 */
#include "ui/flight_plan_window.h"

#include <cstdio>
#include <memory>

#include "core/settings.h"
#include "core/windows.h"
#include "text/string.h"
#include "traffic/aircraft_choice.h"
#include "ui/flight_plan.h"

namespace {

constexpr int kFieldBuffer = 1024;
// The host gives waypoint speeds in feet per second.
constexpr double kKnotsPerFootPerSecond = 0.5924951;

// Gives the host's waypoint list back when a HostPlan goes out of scope. unique_ptr does not call
// it for a null plan, and no waypoint pointer may outlive its HostPlan.
struct FlightPlanRelease {
    void operator()(host::Waypoint* plan) const { HostReleaseFlightPlan(plan); }
};
using HostPlan = std::unique_ptr<host::Waypoint, FlightPlanRelease>;

HostPlan hostPlan()
{
    return HostPlan(HostGetFlightPlan());
}

void show(Tag component, const char* text)
{
    HostSetFieldText(kFlightPlanWindow, component, text);
}
void show(Tag component, const String& text)
{
    show(component, text.text());
}
void showNumber(Tag component, int value)
{
    show(component, String(static_cast<long>(value)));
}
void showTime(Tag component, int hhmm)
{
    char text[16];
    // 905 splits into 9 and 5 and shows as "0905"; five past midnight is stored as 5 and shows as
    // "0005".
    std::snprintf(text, sizeof text, "%02d%02d", hhmm / 100, hhmm % 100);
    show(component, text);
}

String fieldText(Tag component)
{
    char text[kFieldBuffer] = "";
    HostGetFieldText(kFlightPlanWindow, component, text, kFieldBuffer);
    return String(text);
}
String upperFieldText(Tag component)
{
    String text = fieldText(component);
    text.toUpper();
    return text;
}
// The decimal number at the start of the field; 0 without digits.
int fieldNumber(Tag component)
{
    int value = 0;
    return fieldText(component).toInt(value);
}

// An airport of the host's plan, through GetDepartureAirport or
// GetDestinationAirport; empty when the plan names none.
template <class Lookup> String hostAirport(Lookup lookup)
{
    char identifier[64] = "";
    if (lookup(identifier, static_cast<int>(sizeof identifier)) == 0)
        return String("");
    // Ends the text inside the buffer whatever the lookup wrote, so at most 63 characters are
    // kept.
    identifier[sizeof identifier - 1] = '\0';
    return String(identifier);
}

void takeCruiseFromHost(FlightPlan& plan)
{
    int hostSpeed = 0;
    plan.cruiseAltitude = "";
    const HostPlan waypoints = hostPlan();
    // The second waypoint supplies the cruise values, so a plan with fewer than two gives none.
    if (waypoints && waypoints->next != nullptr) {
        const host::Waypoint& cruise = *waypoints->next;
        plan.cruiseAltitude = String(static_cast<long>(cruise.altitude));
        // The cast cuts the fraction off: 400 feet per second is 236.998 knots and becomes 236.
        hostSpeed = static_cast<int>(cruise.speed * kKnotsPerFootPerSecond);
    }
    // A speed already in the plan is kept.
    if (plan.trueAirspeed == 0)
        plan.trueAirspeed = hostSpeed;
}

// Navaids and fixes of the host's plan, each followed by a blank.
String routeFromHost()
{
    String route("");
    const HostPlan waypoints = hostPlan();
    for (const host::Waypoint* w = waypoints.get(); w != nullptr; w = w->next) {
        if (w->kind != host::kWaypointNavaid && w->kind != host::kWaypointFix)
            continue;
        // The name is copied with its length bounded by the field, since it may fill the field
        // without a terminator; the extra byte holds one.
        char name[sizeof w->name + 1] = "";
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof w->name), w->name);
        route += name;
        route += ' ';
    }
    return route;
}

void readRules(FlightPlan& plan)
{
    // The first button found set decides; with none set the plan keeps its former rules.
    if (HostGetButtonState(kFlightPlanWindow, 'vfrB') != 0)
        plan.flightRules = 'V';
    else if (HostGetButtonState(kFlightPlanWindow, 'ifrB') != 0)
        plan.flightRules = 'I';
    else if (HostGetButtonState(kFlightPlanWindow, 'svfB') != 0)
        plan.flightRules = 'S';
}

void readWindow(FlightPlan& plan)
{
    readRules(plan);
    // The type comes from the aircraft choice, not from the text shown in the window.
    plan.aircraftType = aircraftChoice().modelType;
    // An empty field is stored as 0, which makes the next opening ask the host for a speed again.
    plan.trueAirspeed = fieldNumber('_tas');
    plan.departure = upperFieldText('depP');
    plan.proposedTime = fieldNumber('estT');
    plan.actualTime = fieldNumber('actT');
    plan.cruiseAltitude = fieldText('crzA');
    plan.destination = upperFieldText('dest');
    plan.enrouteHours = fieldNumber('enrH');
    plan.enrouteMinutes = fieldNumber('enrM');
    plan.fuelHours = fieldNumber('fueH');
    plan.fuelMinutes = fieldNumber('fueM');
    plan.alternate = upperFieldText('altA');
    plan.remarks = upperFieldText('rmrk');
    plan.route = upperFieldText('fplA');
}

} // namespace

int TenMinutesLater(int hour, int minute)
{
    // 13:45 gives 1355. At 13:55 the sum passes 59, so the hour goes up and 55 - 50 leaves 5,
    // giving 1405; 23:55 wraps to 5, which is 00:05.
    if (minute + 10 <= 59)
        return hour * 100 + minute + 10;
    return (hour == 23 ? 0 : hour + 1) * 100 + minute - 50;
}

void OpenFlightPlanWindow()
{
    FlightPlan& plan = flightPlan();
    const PilotIdentity& who = pilot();
    show('idnt', who.callsign);
    show('frNm', who.firstName);
    show('lsNm', who.lastName);
    show('hmBs', who.homeBase);

    // Any letter other than 'V' or 'S' selects the instrument button.
    const Tag rulesButton = plan.flightRules == 'V' ? 'vfrB' : plan.flightRules == 'S' ? 'svfB' : 'ifrB';
    HostSetButtonState(kFlightPlanWindow, rulesButton, 1);

    // The host is asked only while the entry is blank, so a departure from an earlier opening
    // stays; destination and route follow the same rule.
    if (plan.departure.length() == 0)
        plan.departure = hostAirport([](char* b, int n) { return HostGetDepartureAirport(b, n); });
    show('depP', plan.departure);

    int hour = 0, minute = 0, second = 0;
    HostGetTimeOfDay(&hour, &minute, &second);
    // Unlike the other entries, both times are set anew at each opening.
    plan.actualTime = hour * 100 + minute;
    plan.proposedTime = TenMinutesLater(hour, minute);
    showTime('actT', plan.actualTime);
    showTime('estT', plan.proposedTime);

    if (plan.cruiseAltitude.length() == 0 || plan.trueAirspeed == 0)
        takeCruiseFromHost(plan);
    show('crzA', plan.cruiseAltitude);
    showNumber('_tas', plan.trueAirspeed);

    if (plan.destination.length() == 0)
        plan.destination = hostAirport([](char* b, int n) { return HostGetDestinationAirport(b, n); });
    show('dest', plan.destination);

    showNumber('enrH', plan.enrouteHours);
    showNumber('enrM', plan.enrouteMinutes);
    showNumber('fueM', plan.fuelMinutes);
    showNumber('fueH', plan.fuelHours);
    show('altA', plan.alternate);
    show('rmrk', plan.remarks);

    if (plan.route.length() == 0)
        plan.route = routeFromHost();
    show('fplA', plan.route);

    RefreshFlightPlanAircraft();
}

void RefreshFlightPlanAircraft()
{
    // Without an open window there is nothing to update, so a caller need not check for it first.
    if (!HostIsWindowOpen(kFlightPlanWindow))
        return;
    const AircraftChoice& choice = aircraftChoice();
    show('type', choice.description);
    show('acID', choice.modelType);
}

int FlightPlanWindowEvent(Tag component, Tag event, std::uint32_t)
{
    // A result of 1 means the event was handled here, 0 that it was not.
    if (event != 'actn')
        return 0;
    switch (component) {
    case 'acBn':
        // An aircraft window that is already open is not created twice, but the model table is
        // loaded at each press.
        if (!HostIsWindowOpen(kAircraftWindow))
            HostCreateWindow(kAircraftWindow, kAircraftWindowFile, flightPlan().pluginId);
        LoadModelTable();
        break;
    case 'okBn':
        // The fields must be read before the window closes, and before sending, because
        // SendFlightPlan works from the stored plan. The window closes even when nothing could be
        // sent; the plan keeps the entries.
        readWindow(flightPlan());
        SendFlightPlan();
        HostCloseWindow(kFlightPlanWindow);
        break;
    case 'cnBn': HostCloseWindow(kFlightPlanWindow); break;
    default: return 0;
    }
    return 1;
}
