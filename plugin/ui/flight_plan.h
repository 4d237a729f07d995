// The pilot's flight plan, kept for the whole run, and its "$FP" packet.
#pragma once

#include "core/globals.h"

#include "text/string.h"

struct FlightPlan {
    // Owner of the windows the flight plan window opens.
    int pluginId = 0;
    char flightRules = 'I'; // 'I' instrument, 'V' visual, 'S' special visual
    String aircraftType;
    int trueAirspeed = 0;  // knots
    String departure;      // upper case
    int proposedTime = 0;  // hhmm as a number
    int actualTime = 0;    // hhmm as a number
    String cruiseAltitude; // as typed
    String destination;    // upper case
    int enrouteHours = 0;
    int enrouteMinutes = 0;
    int fuelHours = 0;
    int fuelMinutes = 0;
    String alternate; // upper case
    String remarks;   // upper case
    String route;     // upper case
};

// "$FP": the own callsign, "SERVER", then the sixteen fields of the plan
// in the order above (numbers in decimal, empty texts as empty fields).
// Queued while connected ("Flight Plan Sent"), else "You must be connected
// first".
void SendFlightPlan();
