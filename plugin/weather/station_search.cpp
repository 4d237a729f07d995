/*
 * Offers the host's airports one at a time, moving outward from a fixed reference point. The list
 * is not sorted: each call scans it all for the nearest airport beyond lastDistance_, which
 * carries the progress from call to call. A returned identifier points into current_ and changes
 * with the next successful call.
 */
#include "weather/station_search.h"

#include <cstring>

StationSearch::StationSearch(const host::Position& reference, const char* excluded)
    : reference_(reference), excluded_(excluded), airports_(HostGetAirportList())
{
}

StationSearch::~StationSearch()
{
    if (airports_ != nullptr)
        HostFreeAirportList(airports_);
}

const char* StationSearch::NextStation()
{
    // With the last station at 12.0 miles the next must lie beyond 12.1, which keeps the same
    // airport from being found again.
    lastDistance_ += kStepMiles;
    float best = kMaxMiles;
    const host::Airport* found = nullptr;
    for (const host::Airport* node = airports_; node != nullptr; node = node->next) {
        // The host's identifier is NUL-terminated within its field.
        const std::string identifier(node->identifier, strnlen(node->identifier, sizeof node->identifier));
        if (identifier == excluded_)
            continue;
        const float miles = static_cast<float>(HostGetDistance(&reference_, &node->position) * kMilesPerFoot);
        if (miles > lastDistance_ && miles < best) {
            best = miles;
            found = node;
        }
    }
    // current_ keeps the last station found when the search runs out.
    if (found == nullptr)
        return nullptr;
    lastDistance_ = best;
    current_.assign(found->identifier, strnlen(found->identifier, sizeof found->identifier));
    return current_.c_str();
}

const char* StationSearch::NextReportingStation()
{
    for (const char* station = NextStation(); station != nullptr; station = NextStation())
        if (std::strlen(station) == 4)
            return station;
    return nullptr;
}
