/*
 * Plays circling pilots on a test server along two paths. The sender thread in run sends one
 * report at a time, pilot after pilot, while answer handles the user's lines: it moves the centre
 * of the circles and replies to aircraft requests. The paths share the centre through atomics. A
 * report is computed from index, time and centre alone, so no state is kept per pilot.
 */
#include "support/pilot_load.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace corvane_test {

namespace {

constexpr double kPi = 3.14159265358979323846;
const char* const kTypes[] = {"B738", "A320", "C172", "B744", "DH8D", "E190", "PA28", "A333", "B77W", "CRJ9"};

// Engine class digits of kTypes, in the same order.
const char kEngineClasses[] = {'1', '1', '0', '1', '3', '1', '0', '1', '1', '1'};

} // namespace

std::string PilotLoad::callsign(int index)
{
    char text[16];
    std::snprintf(text, sizeof text, "LD%04d", index);
    return text;
}

PositionReport PilotLoad::report(int index, double seconds, double latitude, double longitude)
{
    // Circles of 1 to 16 NM at 90 to 450 knots, at 1500 to 30500 feet, half
    // of them clockwise: a spread of distances, speeds and turns.
    const double radius = 1 + (index * 7 % 151) / 10.0;
    const double speed = 90 + index * 37 % 361;
    const double direction = index % 2 == 0 ? 1 : -1;
    const double rate = direction * speed / 3600 / radius;  // radians per second
    const double angle = index * 2.399963 + rate * seconds; // golden angle: evenly around
    PositionReport r;
    r.callsign = callsign(index);
    // Squawk codes are four octal digits.
    char octal[8];
    // The sum runs from octal 1000 to 6777. Pilot 8 gives the text "1010", read back as decimal
    // 1010 because positionLine prints the squawk in decimal.
    std::snprintf(octal, sizeof octal, "%04o", 01000 + index % 06000);
    r.squawk = std::atoi(octal);
    // A nautical mile is one minute of latitude; minutes of longitude shrink with the cosine of
    // the latitude.
    r.latitude = latitude + radius * std::cos(angle) / 60;
    r.longitude = longitude + radius * std::sin(angle) / (60 * std::cos(latitude * kPi / 180));
    r.altitude = 1500 + index * 53 % 30 * 1000;
    r.groundSpeed = speed;
    // The course is the bearing from the centre turned 90 degrees in the direction of flight: due
    // north of it, clockwise, the heading is 90. A value still negative after the 720 is wrapped
    // by attitudeField.
    r.heading = std::fmod(angle * 180 / kPi + direction * 90 + 720, 360);
    // The bank of a level, coordinated turn: the arctangent of speed in m/s times turn rate over
    // gravity.
    r.bank = direction * std::atan(speed * 0.514444 * std::fabs(rate) / 9.80665) * 180 / kPi;
    r.pitch = 2;
    return r;
}

PilotLoad::PilotLoad(TestServer& server, int pilots, double interval, Airport airport)
    : server_(server), pilots_(pilots), interval_(interval), latitude_(airport.latitude),
      longitude_(airport.longitude)
{
    if (pilots < 1 || pilots > kMaxPilots)
        throw std::runtime_error("the load is 1 to " + std::to_string(kMaxPilots) + " pilots, not " +
                                 std::to_string(pilots));
    // Written as a negation so that NaN is refused too.
    if (!(interval > 0))
        throw std::runtime_error("the report interval must be above 0 seconds");
    server_.setAnswer([this](const std::string& line) { return answer(line); });
    thread_.start([this](StoppableThread& thread) { run(thread); });
}

PilotLoad::~PilotLoad()
{
    // The thread stops before the callback is removed; both hold `this` and must be gone before
    // the members are.
    thread_.stop();
    server_.setAnswer(nullptr);
}

std::vector<std::string> PilotLoad::answer(const std::string& line)
{
    const std::vector<std::string> f = packetFields(line);
    if (line[0] == '@' && f.size() >= 6) {
        // A report that does not read as a position leaves the centre as it was.
        char* end = nullptr;
        const double latitude = std::strtod(f[4].c_str(), &end);
        const bool latitudeRead = end != f[4].c_str() && std::fabs(latitude) <= 90;
        const double longitude = std::strtod(f[5].c_str(), &end);
        if (latitudeRead && end != f[5].c_str() && std::fabs(longitude) <= 180) {
            latitude_ = latitude;
            longitude_ = longitude;
        }
        return {};
    }
    int index = -1;
    if (packetCode(line) == "#CV" && f.size() >= 3 && f[2] == "PIR" &&
        std::sscanf(f[1].c_str(), "LD%4d", &index) == 1 && index >= 0 && index < pilots_ &&
        f[1] == callsign(index)) {
        const std::size_t type = static_cast<std::size_t>(index) % (sizeof kTypes / sizeof kTypes[0]);
        return {aircraftInfoLine(f[1], f[0], kEngineClasses[type], kTypes[type])};
    }
    return {};
}

void PilotLoad::run(StoppableThread& thread)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto gap =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval_ / pilots_));
    Clock::time_point due = start;
    // The due time advances by a fixed gap, not from the present, so one late report does not
    // shift the later ones. 1000 pilots every 5 seconds make a gap of 5 ms.
    for (long n = 0; thread.waitUntil(due); ++n, due += gap) {
        const int index = static_cast<int>(n % pilots_);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (server_.sendLine(positionLine(report(index, seconds, latitude_, longitude_))))
            ++sent_;
    }
}

} // namespace corvane_test
