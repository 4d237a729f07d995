// The weather subsystem's program-wide state (weather() in core/globals.h).
#pragma once

#include "core/globals.h"

#include <memory>

#include "core/host.h"
#include "weather/station_search.h"
#include "weather/web_fetch.h"

struct WeatherState {
    // The airport whose weather is wanted; the station search passes it over.
    char requestedMetarStation[12] = "";
    // The station of the "$AX" not yet answered by "$AR" ("" when none), and
    // of the last "#WX": an error 9 names the one it answers.
    char pendingMetarStation[12] = "";
    char lastWindsStation[12] = "";
    // The host's airport nearest to the pilot, from the last look-up.
    host::Airport nearestAirport{};
    std::unique_ptr<StationSearch> search;
    WebMetarFetches fetches;
};
