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
    // The host's airport nearest to the pilot, from the last look-up.
    host::Airport nearestAirport{};
    std::unique_ptr<StationSearch> search;
    WebMetarFetches fetches;
};
