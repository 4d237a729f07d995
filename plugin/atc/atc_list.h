// Controllers on line and the ATC window 'cvTC'.
#pragma once

#include "core/host.h"

struct AtcStation;

void ClearAtcList();
// The station on line on this frequency (MHz, 2 decimals), or null.
AtcStation* FindAtcStationByFrequency(float megahertz);
// Switches the voice channel to the station, tuning COM 1 first when asked.
void SwitchToStation(AtcStation* station, bool tuneRadio);
// One expiry pass of the stations, after each own position report.
void ExpireAtcStations();
void FillAtcWindow();
int AtcWindowEvent(Tag component, Tag event, std::uint32_t data);
