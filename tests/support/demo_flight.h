// One simulated pilot of the demo: an aircraft flying a closed route of
// waypoints around an airport, turning, climbing and changing speed as an
// aircraft of its class would, and reporting where it is.
#pragma once

#include <string>
#include <vector>

#include "support/packet_text.h"

namespace corvane_test {

struct Airport {
    std::string icao = "LFPG";
    double latitude = 49.0097, longitude = 2.5478; // degrees
    double elevation = 392;                        // feet
};

// Where to be, how high and how fast when there. East and north in
// nautical miles from the airport, altitude in feet above sea level, speed
// in knots.
struct Waypoint {
    double east, north, altitude, speed;
};

// What an aircraft of a class can do.
struct Performance {
    double maxBank;      // degrees
    double climbRate;    // feet per minute, up
    double descentRate;  // feet per minute, down
    double acceleration; // knots per second
    double pitchOffset;  // degrees of body pitch above the flight path in the air
};

class DemoFlight {
  public:
    // Starts at waypoint `start - 1` of `route`, flying towards `start`.
    DemoFlight(std::string callsign, std::string type, char engineClass, int squawk,
               std::vector<Waypoint> route, const Airport& airport, std::size_t start = 1);

    // Flies on for `seconds` (in steps of at most 0.2 s).
    void advance(double seconds);
    PositionReport report() const;

    const std::string& callsign() const { return callsign_; }
    const std::string& type() const { return type_; }
    char engineClass() const { return engineClass_; }

    // The demo's pilots: airliners on approaches and touch-and-goes, one in
    // the hold, light aircraft in the circuit.
    static std::vector<DemoFlight> demoFlights(const Airport& airport);

  private:
    void step(double dt);
    bool reached(const Waypoint& target, double distance, double bearing) const;

    std::string callsign_, type_;
    char engineClass_;
    int squawk_;
    std::vector<Waypoint> route_;
    Airport airport_;
    Performance performance_;
    std::size_t next_;
    double east_, north_, altitude_, speed_;
    double heading_ = 0, bank_ = 0, verticalSpeed_ = 0; // degrees, degrees, feet per minute
};

} // namespace corvane_test
