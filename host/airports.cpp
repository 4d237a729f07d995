// The host's airports: read once from the data folder's "airports.csv",
// searched for the nearest one and handed out as lists.
#include "host/geometry.h"
#include "host/host_helpers.h"
#include "host/host_ops.h"
#include "host/ini_file.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace host {
namespace {

constexpr const char* kAirportFile = "airports.csv";
// The limit counts accepted airports, so faulty, blank and comment lines do not use it up.
constexpr std::size_t kMaxAirports = 200000;

// The whole text must be one number: strtod stops at the first character it cannot use, so "12ft"
// leaves end at 'f' and fails. Both bounds are included. The value is written even when the answer
// is false, so callers use it only after true.
bool number(const std::string& text, double low, double high, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

bool validIdentifier(const std::string& id)
{
    // The size must stay below the array's, which leaves room for the terminating zero.
    if (id.empty() || id.size() >= sizeof(Airport::identifier))
        return false;
    for (unsigned char c : id)
        if (!std::isupper(c) && !std::isdigit(c))
            return false;
    return true;
}

// One line "identifier,latitude,longitude,elevation_ft,name"; the name may
// hold commas. Empty with the airport filled, or the fault.
std::string parseAirport(const std::string& line, Airport& a)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Only the first four commas split: "AB1,10,20,300,North, Field" gives four fields and the
    // name "North, Field".
    for (int i = 0; i < 4; ++i) {
        const auto comma = line.find(',', start);
        if (comma == std::string::npos)
            return "needs identifier,latitude,longitude,elevation_ft,name";
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    std::string name = line.substr(start);
    // getline removes only the newline, so a line ended by CR LF still carries its carriage return
    // here.
    while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
        name.pop_back();
    double lat, lon, elevation;
    if (!validIdentifier(fields[0]))
        return "the identifier must be 1 to 9 capital letters or digits";
    // Both ways of writing a longitude pass, -10 as well as 350.
    if (!number(fields[1], -90, 90, lat) || !number(fields[2], -180, 360, lon))
        return "the latitude must be within -90..90 and the longitude within -180..360 degrees";
    if (!number(fields[3], -1500, 30000, elevation))
        return "the elevation must be a number of feet";
    // The airport is touched only after every check has passed, so a fault leaves the caller's
    // value as it was. An overlong name is cut to its array.
    a = Airport{};
    std::snprintf(a.identifier, sizeof a.identifier, "%s", fields[0].c_str());
    std::snprintf(a.name, sizeof a.name, "%s", name.c_str());
    a.elevation = static_cast<float>(elevation);
    // Angles are held in arc seconds and the height in feet: latitude 10 becomes 36000.
    a.position = {lat * kArcSecondsPerDegree, wrapLongitude(lon * kArcSecondsPerDegree), elevation};
    return {};
}

// The airports, read at first use (lock held). Faulty lines are reported
// and passed over.
const std::vector<Airport>& airports(StandInHost::Impl& d)
{
    if (d.airportsRead)
        return d.airports;
    // Set before the file is looked for, so a missing file is reported once and not searched for
    // at every call.
    d.airportsRead = true;
    const std::string path = resolveDataFile(d.options.dataDir, kAirportFile);
    if (path.empty()) {
        d.print(std::string("host: no ") + kAirportFile + " in " + d.options.dataDir +
                ": the world has no airports");
        return d.airports;
    }
    std::istringstream text(readWholeFile(path));
    int number = 0;
    for (std::string line; std::getline(text, line);) {
        // Blank and comment lines count too, so a reported number matches the line in an editor.
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        // Leading blanks are skipped for this test only; an airport line that starts with one is
        // still refused for its identifier.
        if (first == std::string::npos || line[first] == '#')
            continue;
        // Tested after the skip above, so trailing comments behind the last permitted airport
        // raise no report.
        if (d.airports.size() >= kMaxAirports) {
            d.print(std::string("host: ") + kAirportFile + ": more than " + std::to_string(kMaxAirports) +
                    " airports; the rest is left out");
            break;
        }
        Airport a;
        const std::string fault = parseAirport(line, a);
        if (fault.empty())
            d.airports.push_back(a);
        else
            d.print(std::string("host: ") + kAirportFile + " line " + std::to_string(number) + ": " + fault);
    }
    return d.airports;
}

} // namespace

Airport* opGetAirportList()
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return nullptr;
    Lock lock(d->mutex);
    // The first call may read the file here, with the lock held.
    return handOut(d->airportLists, airports(*d));
}

void opFreeAirportList(Airport* list)
{
    StandInHost::Impl* d = currentState();
    if (!d || !list)
        return;
    Lock lock(d->mutex);
    // The list is looked up among those handed out, so an unknown pointer is reported instead of
    // released.
    if (!takeBack(d->airportLists, list))
        d->print("host: FreeAirportList of a list the host did not hand out refused");
}

std::vector<Airport> StandInHost::airports() const
{
    Lock lock(impl_->mutex);
    // The host:: prefix is needed because the member of the same name hides the function. The copy
    // is made before the lock is released.
    return host::airports(*impl_);
}

int opFindNearestAirport(const Position* position, Airport* airport)
{
    if (!airport)
        return 0;
    *airport = Airport{};
    StandInHost::Impl* d = currentState();
    if (!d || !position)
        return 0;
    Lock lock(d->mutex);
    const Airport* best = nullptr;
    // Starting at infinity lets the first finite distance win, and the strict comparison keeps the
    // earlier of two equals: 500, 300, 300 picks the second airport.
    double bestFeet = std::numeric_limits<double>::infinity();
    for (const Airport& a : airports(*d)) {
        const double feet = greatCircleFeet(*position, a.position);
        if (feet < bestFeet) {
            bestFeet = feet;
            best = &a;
        }
    }
    // With no airports the answer is 0 and the caller's airport stays cleared, as it was before
    // the other checks.
    if (!best)
        return 0;
    *airport = *best;
    airport->next = nullptr;
    return 1;
}

} // namespace host
