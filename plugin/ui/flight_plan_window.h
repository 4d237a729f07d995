// The flight plan window 'cvFP'.
#pragma once

#include "core/host.h"

void OpenFlightPlanWindow();
// Shows the aircraft the pilot picked in the aircraft window.
void RefreshFlightPlanAircraft();
void SendFlightPlan();
int FlightPlanWindowEvent(Tag component, Tag event, std::uint32_t data);
