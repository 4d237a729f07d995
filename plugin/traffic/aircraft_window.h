// The aircraft window 'cvAC'.
#pragma once

#include "core/host.h"

// The button 'slBn': takes the selected row as the pilot's aircraft.
void PickAircraft(Tag component);
int AircraftWindowEvent(Tag component, Tag event, std::uint32_t data);
