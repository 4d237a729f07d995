// The outward station search: the host's airports by increasing distance
// from where the pilot was when the search was made.
#pragma once

#include <string>

#include "core/host.h"

class StationSearch {
  public:
    // Farthest station the search offers, in nautical miles.
    static constexpr float kMaxMiles = 1000.0f;
    // A station less than this beyond the last one returned is passed over.
    static constexpr float kStepMiles = 0.1f;

    // Takes the host's airport list; `excluded` is never returned.
    StationSearch(const host::Position& reference, const char* excluded);
    // Gives the airport list back to the host.
    ~StationSearch();
    StationSearch(const StationSearch&) = delete;
    StationSearch& operator=(const StationSearch&) = delete;

    // The next airport farther than the last one returned (by more than
    // kStepMiles) and nearer than kMaxMiles; the first in list order of
    // equally distant ones. Null when there is none.
    const char* NextStation();
    // NextStation until an identifier of exactly 4 characters; null when
    // the search is exhausted.
    const char* NextReportingStation();

    // The identifier last returned ("" before the first).
    const char* current() const { return current_.c_str(); }
    float lastDistance() const { return lastDistance_; }

  private:
    host::Position reference_;
    std::string excluded_;
    host::Airport* airports_;
    std::string current_;
    float lastDistance_ = 0;
};

// Host feet to nautical miles.
constexpr double kMilesPerFoot = 0.00016458196;
