#include "ui/flight_plan_window.h"

// Flight plans are not built yet.
void OpenFlightPlanWindow() {}
void RefreshFlightPlanAircraft() {}
void SendFlightPlan() {}
int FlightPlanWindowEvent(Tag, Tag, std::uint32_t)
{
    return 0;
}
