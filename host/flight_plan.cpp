// The host's own flight plan: loaded from a file by a script command, read
// by the plug-in as a list of waypoints and two airport identifiers.
#include "host/host_helpers.h"
#include "host/host_ops.h"
#include "host/ini_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace host {
namespace {

constexpr std::size_t kMaxWaypoints = 1000;
// In bytes; a file of exactly this size is still accepted.
constexpr off_t kMaxPlanFile = 1 << 20;

// The kind may be given as its word or as the decimal text of its enum value. Text is compared
// exactly, so "02" matches nothing, and without a match kind keeps its value.
bool waypointKind(const std::string& word, std::int32_t& kind)
{
    const struct {
        const char* name;
        WaypointKind kind;
    } kinds[] = {{"airport", kWaypointAirport},
                 {"navaid", kWaypointNavaid},
                 {"fix", kWaypointFix},
                 {"user", kWaypointUser}};
    for (const auto& k : kinds)
        if (word == k.name || word == std::to_string(k.kind)) {
            kind = k.kind;
            return true;
        }
    return false;
}

// Trailing text makes it fail, so "250kt" is refused. The value may be overwritten even then.
bool number(const std::string& text, double low, double high, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// Only the length is checked; lower case and punctuation pass.
bool identifier(const std::string& word)
{
    return !word.empty() && word.size() < sizeof(Airport::identifier);
}

// One line of a plan file into the plan; empty, or the fault.
std::string readPlanLine(const std::string& line, HostFlightPlan& plan)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    // A word that starts with '#' ends the line, while one inside a word is kept. Splitting at
    // white space also drops the carriage return of a CR LF line.
    for (std::string word; in >> word && word[0] != '#';)
        w.push_back(word);
    if (w.empty())
        return {};
    if (w[0] == "departure" || w[0] == "destination") {
        // A repeated departure or destination line replaces the earlier one.
        if (w.size() != 2 || !identifier(w[1]))
            return w[0] + " takes one airport identifier of 1 to 9 characters";
        (w[0] == "departure" ? plan.departure : plan.destination) = w[1];
        return {};
    }
    if (w[0] != "waypoint")
        return "unknown line \"" + w[0] + "\" (departure, destination or waypoint)";
    Waypoint p{};
    double speed, altitude;
    // Comment words are already gone, so "waypoint fix ABC 400 12000 # climb" counts five. A name
    // therefore cannot hold blanks.
    if (w.size() != 5)
        return "waypoint takes KIND NAME SPEED_FT_PER_S ALTITUDE_FT";
    if (!waypointKind(w[1], p.kind))
        return "the kind must be airport, navaid, fix or user (or 1 to 4), not \"" + w[1] + "\"";
    // A long name is refused here, so the snprintf below never cuts one.
    if (w[2].size() >= sizeof p.name)
        return "the name is longer than " + std::to_string(sizeof p.name - 1) + " characters";
    if (!number(w[3], 0, 10000, speed))
        return "the speed must be 0 to 10000 feet per second";
    if (!number(w[4], -2000, 100000, altitude))
        return "the altitude must be -2000 to 100000 feet";
    // One waypoint too many is a fault like the others and refuses the whole plan, whereas surplus
    // airports are merely left out.
    if (plan.waypoints.size() >= kMaxWaypoints)
        return "more than " + std::to_string(kMaxWaypoints) + " waypoints";
    std::snprintf(p.name, sizeof p.name, "%s", w[2].c_str());
    p.speed = speed;
    p.altitude = altitude;
    plan.waypoints.push_back(p);
    return {};
}

int airportOfPlan(bool departure, char* buffer, int size)
{
    // Done before the host is looked up, so the empty text is written even when there is none.
    copyOut("", buffer, size);
    StandInHost::Impl* d = currentState();
    if (!d)
        return 0;
    Lock lock(d->mutex);
    // This refers into the shared plan, so it is used only while the lock is held.
    const std::string& id = departure ? d->flightPlan.departure : d->flightPlan.destination;
    copyOut(id, buffer, size);
    return id.empty() ? 0 : 1;
}

} // namespace

bool StandInHost::loadFlightPlan(const std::string& path, std::string& error)
{
    // A plan is a short text: a device or a huge file is not one.
    struct stat st;
    // The file type is tested before the read because opening a pipe could block. st is looked at
    // only once stat has succeeded.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPlanFile) {
        error = "cannot read " + path + " as a flight plan (no such file, not a file, or over 1 MiB)";
        return false;
    }
    // Lines are gathered in a local plan that replaces the host's only when all are good; a fault
    // on any line leaves the previous plan in force. An empty file loads an empty plan.
    HostFlightPlan plan;
    std::istringstream text(readWholeFile(path));
    int number = 0;
    for (std::string line; std::getline(text, line);) {
        ++number;
        const std::string fault = readPlanLine(line, plan);
        if (!fault.empty()) {
            error = path + " line " + std::to_string(number) + ": " + fault;
            return false;
        }
    }
    // Taken only now, so reading and parsing the file do not hold up other users of the state.
    Lock lock(impl_->mutex);
    impl_->flightPlan = plan;
    return true;
}

HostFlightPlan StandInHost::flightPlan() const
{
    Lock lock(impl_->mutex);
    // The copy is complete before the lock is released, so the caller can use it freely.
    return impl_->flightPlan;
}

Waypoint* opGetFlightPlan()
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return nullptr;
    Lock lock(d->mutex);
    // The list is entered in planCopies, where opReleaseFlightPlan looks for it later.
    return handOut(d->planCopies, d->flightPlan.waypoints);
}

void opReleaseFlightPlan(Waypoint* plan)
{
    StandInHost::Impl* d = currentState();
    if (!d || !plan)
        return;
    Lock lock(d->mutex);
    // A pointer not found there, such as one already released, is reported and otherwise ignored.
    if (!takeBack(d->planCopies, plan))
        d->print("host: ReleaseFlightPlan of a plan the host did not hand out refused");
}

// An answer of 0 means no host or no departure set; the caller cannot tell which.
int opGetDepartureAirport(char* buffer, int size)
{
    return airportOfPlan(true, buffer, size);
}

int opGetDestinationAirport(char* buffer, int size)
{
    return airportOfPlan(false, buffer, size);
}

} // namespace host
