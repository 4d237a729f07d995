/*
 * Moves simulated aircraft around closed routes on a flat plane, in nautical miles east and north
 * of an airport. Time enters through advance, which cuts it into short steps; each step picks the
 * waypoint, then adjusts bank, heading, climb and speed, and finally the position. Bank and
 * vertical speed carry over from step to step, so changes are gradual. Only report turns the plane
 * into latitude and longitude.
 */
#include "support/demo_flight.h"

#include <algorithm>
#include <cmath>

namespace corvane_test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.80665; // m/s²
constexpr double kMetresPerSecondPerKnot = 0.514444;
constexpr double kRollRate = 8;         // degrees per second
constexpr double kVerticalChange = 600; // feet per minute per second

double radians(double degrees)
{
    return degrees * kPi / 180;
}
double degrees(double radians)
{
    return radians * 180 / kPi;
}

// Heading difference `to` - `from` in (-180, 180].
double turnBetween(double from, double to)
{
    // The remainder keeps the sign of the difference and lies within (-360, 360), so one
    // correction is enough: from 350 to 10 gives -340, then 20.
    double d = std::fmod(to - from, 360.0);
    if (d > 180)
        d -= 360;
    if (d <= -180)
        d += 360;
    return d;
}

double bearing(double east, double north)
{
    // East comes first so that the angle runs clockwise from north. West gives -90, which becomes
    // 270; the remainder turns 360 back into 0.
    return std::fmod(degrees(std::atan2(east, north)) + 360, 360);
}

double towards(double value, double target, double step)
{
    // Stops at the target instead of overshooting, so values settle without oscillating.
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

// Turn radius in nautical miles at `knots` and `bank` degrees.
double turnRadius(double knots, double bank)
{
    const double v = knots * kMetresPerSecondPerKnot;
    // Level-turn radius v²/(g·tan bank), divided by 1852 metres per nautical mile. At 140 knots
    // and 24 degrees it is about 0.64. The bank must not be zero.
    return v * v / (kGravity * std::tan(radians(bank))) / 1852;
}

} // namespace

DemoFlight::DemoFlight(std::string callsign, std::string type, char engineClass, int squawk,
                       std::vector<Waypoint> route, const Airport& airport, std::size_t start)
    : callsign_(std::move(callsign)), type_(std::move(type)), engineClass_(engineClass), squawk_(squawk),
      route_(std::move(route)), airport_(airport),
      performance_(engineClass == '1' ? Performance{25, 2500, 1800, 1.5, 2.5}
                                      : Performance{30, 700, 700, 1.0, 3}),
      next_(start % route_.size())
{
    // The size is added before subtracting so that the unsigned index cannot wrap: next_ 0 starts
    // from the last waypoint. The route must not be empty, since its size is a divisor.
    const Waypoint& from = route_[(next_ + route_.size() - 1) % route_.size()];
    east_ = from.east;
    north_ = from.north;
    altitude_ = from.altitude;
    speed_ = from.speed;
    heading_ = bearing(route_[next_].east - east_, route_[next_].north - north_);
}

bool DemoFlight::reached(const Waypoint& target, double distance, double toTarget) const
{
    // Turns start early enough to roll out on the next leg; a waypoint
    // passed close by counts as reached, so that nobody circles it.
    const Waypoint& after = route_[(next_ + 1) % route_.size()];
    const double change =
        std::fabs(turnBetween(toTarget, bearing(after.east - target.east, after.north - target.north)));
    // Plans with 80 percent of the bank limit, leaving some bank in hand to correct the turn.
    const double radius = turnRadius(speed_, performance_.maxBank * 0.8);
    // Distance before the corner at which a turn must begin, radius·tan(change/2): a 90 degree
    // change needs one full radius. The tangent grows without bound towards 180 degrees, hence the
    // caps at 120 degrees and 2.5 miles.
    const double lead = std::min(radius * std::tan(radians(std::min(change, 120.0)) / 2), 2.5);
    const bool behind = std::fabs(turnBetween(heading_, toTarget)) > 90;
    // On a straight leg the lead is zero, so the 0.05 mile floor is what lets the waypoint count
    // as reached.
    return distance < std::max(lead, 0.05) || (behind && distance < 2 * radius);
}

void DemoFlight::step(double dt)
{
    double dx = 0, dy = 0, distance = 0, toTarget = 0;
    // Several waypoints may be passed in one step; the bound ends the search after one round even
    // if each counts as reached.
    for (std::size_t tries = 0; tries < route_.size(); ++tries) {
        dx = route_[next_].east - east_;
        dy = route_[next_].north - north_;
        distance = std::hypot(dx, dy);
        toTarget = bearing(dx, dy);
        if (!reached(route_[next_], distance, toTarget))
            break;
        next_ = (next_ + 1) % route_.size();
    }
    const Waypoint& target = route_[next_];

    // Heading: bank towards the turn that closes the error in a few seconds.
    const double v = std::max(speed_, 30.0) * kMetresPerSecondPerKnot;
    // Turn rate is proportional to the heading error: 5 degrees off asks for 2 degrees per second,
    // and from 7.5 degrees on it stays at 3.
    const double wantedRate = std::clamp(turnBetween(heading_, toTarget) * 0.4, -3.0, 3.0);
    // Inverts the turn formula to get the bank for that rate. At 140 knots, 3 degrees per second
    // needs about 21 degrees.
    const double wantedBank = std::clamp(degrees(std::atan(v * radians(wantedRate) / kGravity)),
                                         -performance_.maxBank, performance_.maxBank);
    // Within a foot of the field the wings are level, and with zero bank the heading below does
    // not change either.
    const bool onGround = altitude_ <= airport_.elevation + 1;
    bank_ = onGround ? 0 : towards(bank_, wantedBank, kRollRate * dt);
    heading_ = std::fmod(heading_ + degrees(kGravity * std::tan(radians(bank_)) / v) * dt + 360, 360);

    // Climb or descend so as to reach the waypoint's altitude at the waypoint.
    const double secondsToGo = distance / std::max(speed_, 30.0) * 3600;
    // Height still to go over time to go, in feet per minute: 500 feet with 30 seconds left asks
    // for 1000. The floors on speed and time keep the divisions finite.
    const double wantedClimb = std::clamp((target.altitude - altitude_) / std::max(secondsToGo, 1.0) * 60,
                                          -performance_.descentRate, performance_.climbRate);
    verticalSpeed_ = towards(verticalSpeed_, wantedClimb, kVerticalChange * dt);
    // The field elevation is the floor. The descent rate is dropped there as well, so that a later
    // climb builds up from zero.
    altitude_ = std::max(altitude_ + verticalSpeed_ / 60 * dt, airport_.elevation);
    if (altitude_ <= airport_.elevation)
        verticalSpeed_ = std::max(verticalSpeed_, 0.0);

    speed_ = towards(speed_, target.speed, performance_.acceleration * dt);
    const double miles = speed_ / 3600 * dt;
    east_ += miles * std::sin(radians(heading_));
    north_ += miles * std::cos(radians(heading_));
}

void DemoFlight::advance(double seconds)
{
    while (seconds > 0) {
        // Each step works from the heading and distance at its start, so long steps would steer
        // coarsely. A call with 0.5 seconds runs 0.2, 0.2 and 0.1.
        const double dt = std::min(seconds, 0.2);
        step(dt);
        seconds -= dt;
    }
}

PositionReport DemoFlight::report() const
{
    PositionReport r;
    r.transponderLetter = 'N';
    r.callsign = callsign_;
    r.squawk = squawk_;
    // One nautical mile is a minute of latitude. A minute of longitude shrinks with the cosine of
    // the latitude; the airport's is used throughout, which suits short distances.
    r.latitude = airport_.latitude + north_ / 60;
    r.longitude = airport_.longitude + east_ / (60 * std::cos(radians(airport_.latitude)));
    r.altitude = altitude_;
    r.groundSpeed = speed_;
    const bool onGround = altitude_ <= airport_.elevation + 1;
    // 1.6878 converts knots to feet per second, matching the climb rate once divided by 60. At 120
    // knots, climbing 600 feet per minute gives a path of about 2.8 degrees.
    const double path = degrees(std::atan2(verticalSpeed_ / 60, std::max(speed_, 30.0) * 1.6878));
    r.pitch = onGround ? 0 : path + performance_.pitchOffset;
    r.bank = bank_;
    r.heading = heading_;
    return r;
}

std::vector<DemoFlight> DemoFlight::demoFlights(const Airport& airport)
{
    const double e = airport.elevation;
    // Two parallel runways, west-facing: the north one 1.1 NM north of the
    // reference point, the south one 1.2 NM south; thresholds on the east.
    const std::vector<Waypoint> northPattern = {
        {1.4, 1.1, e + 50, 140}, {-0.6, 1.1, e, 125},    {-4, 1.1, e + 2000, 180}, {-8, 4, e + 3600, 210},
        {0, 7, e + 4600, 230},   {10, 7, e + 4600, 220}, {14, 4, e + 3600, 200},   {9.4, 1.1, e + 2550, 160},
    };
    // The lowest waypoint is 60 feet above the field, so this route asks for a low pass, whereas
    // the north pattern goes down to the field itself.
    const std::vector<Waypoint> southApproach = {
        {1.6, -1.2, e + 60, 140},  {-1.6, -1.2, e + 900, 160}, {-6, -1.2, e + 3000, 200},
        {-9, -5, e + 4600, 220},   {2, -8, e + 5600, 240},     {13, -6, e + 4600, 220},
        {13, -1.2, e + 3600, 190}, {9.6, -1.2, e + 2550, 160}, {4.6, -1.2, e + 950, 145},
    };
    // These altitudes are above sea level and do not move with the airport's elevation.
    const std::vector<Waypoint> hold = {
        {12, 14, 7000, 220},
        {17, 14, 7000, 220},
        {17, 11.5, 7000, 220},
        {12, 11.5, 7000, 220},
    };
    const std::vector<Waypoint> southCircuit = {
        {1.6, -1.2, e + 40, 65},    {0.4, -1.2, e, 60},         {-2.0, -1.2, e + 700, 75},
        {-2.8, -2.4, e + 1000, 80}, {-1.5, -3.2, e + 1000, 90}, {2.6, -3.2, e + 1000, 90},
        {3.8, -2.3, e + 700, 80},   {3.2, -1.2, e + 450, 70},
    };
    const std::vector<Waypoint> northCircuit = {
        {1.4, 1.1, e + 40, 65},    {0.2, 1.1, e, 60},          {-2.2, 1.1, e + 700, 80},
        {-3.0, 2.3, e + 1000, 90}, {-1.5, 3.2, e + 1000, 100}, {2.6, 3.2, e + 1000, 100},
        {3.8, 2.2, e + 700, 85},   {3.0, 1.1, e + 450, 70},
    };
    // The last argument is the waypoint flown towards first: 5 puts the first flight at index 4,
    // heading for index 5.
    return {
        DemoFlight("AFR1234", "A320", '1', 2143, northPattern, airport, 5),
        DemoFlight("BAW304", "A319", '1', 6021, southApproach, airport, 7),
        DemoFlight("DLH4YK", "B738", '1', 4457, hold, airport, 1),
        DemoFlight("N172SP", "C172", '0', 7000, southCircuit, airport, 4),
        DemoFlight("FGTBA", "DR40", '0', 7001, northCircuit, airport, 2),
    };
}

} // namespace corvane_test
