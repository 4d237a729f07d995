// The flight plan window 'cvFP'.
#pragma once

#include "core/host.h"

void OpenFlightPlanWindow();
void SendFlightPlan();
int FlightPlanWindowEvent(Tag component, Tag event, std::uint32_t data);
