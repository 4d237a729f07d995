// Every host operation, declared from the interface's table of operations.
// Each family has a file of its own (window_ops.cpp, object_ops.cpp,
// settings_ops.cpp, airports.cpp, flight_plan.cpp, weather.cpp,
// libraries.cpp; the rest in host_ops.cpp), and fillOperationTable puts
// them all into the table the plug-in is handed.
#pragma once

#include "sdk/host_api.h"

namespace host {

#define CORVANE_HOST_DECLARE(slot, name, result, params) result op##name params;
CORVANE_HOST_OPS(CORVANE_HOST_DECLARE)
#undef CORVANE_HOST_DECLARE

} // namespace host
