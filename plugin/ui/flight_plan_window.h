// The flight plan window 'cvFP'.
#pragma once

#include "core/host.h"

// Fills the window from the kept plan, the pilot, the picked aircraft and,
// for fields still empty, the host's own flight plan; the times are taken
// afresh from the host's clock.
void OpenFlightPlanWindow();
// Shows the aircraft the pilot picked in the aircraft window.
void RefreshFlightPlanAircraft();
int FlightPlanWindowEvent(Tag component, Tag event, std::uint32_t data);

// The time ten minutes after hour:minute as hhmm (23:55 gives 5).
int TenMinutesLater(int hour, int minute);
