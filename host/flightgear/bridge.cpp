#include "host/flightgear/bridge.h"

#include "host/geometry.h"
#include "host/host_state.h"
#include "host/ini_file.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace host::flightgear {
namespace {

constexpr double kMetresPerFoot = 0.3048;
constexpr double kDegrees = 180.0 / M_PI;
// FlightGear forgets a multiplayer aircraft 10 seconds after its last
// message and keeps the model it first saw for a callsign: a new model is
// shown by a silence a little longer than that.
constexpr auto kForgottenAfter = std::chrono::seconds(12);
// A new aircraft's type answer usually follows its first report within a
// second or two; waiting that long spares most aircraft the silence.
constexpr auto kFirstShowDelay = std::chrono::seconds(2);
// FlightGear recomputes its winds aloft from each METAR it is given, some
// frames later: its aloft layers are looked at this often and given the
// host's winds again when they differ.
constexpr auto kWindsCheck = std::chrono::seconds(5);
// Longer than this without a round of properties, FlightGear is not answering.
constexpr auto kStartGrace = std::chrono::seconds(10);
constexpr int kAloftEntries = 5;

// The properties read each round, in this order.
enum Property {
    kCom1,
    kTransponderCode,
    kTransponderKnob,
    kTransponderIdent,
    kFrozen,
    kNoseWheelOnGround,
    kMainWheelOnGround,
    kMetar,
    kWindFrom,
    kWindSpeed,
    kVisibility,
    kAloft, // then elevation, direction and speed of each aloft entry
};
const char* const kFixedPaths[] = {
    "/instrumentation/comm[0]/frequencies/selected-mhz",
    "/instrumentation/transponder/id-code",
    "/instrumentation/transponder/inputs/knob-mode",
    "/instrumentation/transponder/ident",
    "/sim/freeze/master",
    "/gear/gear[0]/wow",
    "/gear/gear[1]/wow",
    "/environment/metar/data",
    "/environment/wind-from-heading-deg",
    "/environment/wind-speed-kt",
    "/environment/visibility-m",
};
const char* const kAloftFields[] = {"elevation-ft", "wind-from-heading-deg", "wind-speed-kt"};

std::string aloftPath(int entry, int field)
{
    return "/environment/config/aloft/entry[" + std::to_string(entry) + "]/" + kAloftFields[field];
}

std::vector<std::string> propertyPaths()
{
    std::vector<std::string> paths(std::begin(kFixedPaths), std::end(kFixedPaths));
    for (int entry = 0; entry < kAloftEntries; ++entry)
        for (int field = 0; field < 3; ++field)
            paths.push_back(aloftPath(entry, field));
    return paths;
}

bool number(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != text.c_str() && std::isfinite(value);
}

// The transponder knob of FlightGear's KT76C (0 off, 1 standby, 2 test,
// 3 ground, 4 on, 5 altitude) as the host's mode value (0 off, 5 mode A,
// 6 mode C, anything else standby).
int hostTransponderMode(double knob)
{
    const int k = static_cast<int>(knob);
    return k == 0 ? 0 : k == 4 ? 5 : k == 5 ? 6 : 1;
}

// The host layer that holds an altitude in feet; -1 below the lowest.
int hostWindLayer(double feet)
{
    if (feet < 3000)
        return -1;
    if (feet >= 60000)
        return 14;
    if (feet >= 42000)
        return 13;
    return static_cast<int>((feet - 3000) / 3000);
}

// A host object as it is sent: copied under the lock, sent outside it.
struct Sighting {
    std::string callsign, modelFile;
    Position position;
    Vector3 orientation, velocity; // velocity (east, up, north), feet per second
};

Vector3 motionOf(const ObjectState& o)
{
    switch (o.motion) {
    case ObjectState::Motion::Speed:
        return {o.speed * std::sin(o.orientation.y), 0.0, o.speed * std::cos(o.orientation.y)};
    case ObjectState::Motion::WorldVelocity: return o.worldVelocity;
    case ObjectState::Motion::Velocity: return o.velocity;
    case ObjectState::Motion::None: break;
    }
    return {0, 0, 0};
}

Geodetic geodeticOf(const Position& p)
{
    return {p.lat / 3600.0 / kDegrees, p.lon / 3600.0 / kDegrees, p.alt * kMetresPerFoot};
}

} // namespace

Bridge::Bridge(StandInHost& host, BridgeOptions options) : host_(host), options_(std::move(options))
{
    if (options_.modelTable.empty())
        options_.modelTable = host_.dataDir() + "/flightgear_models.csv";
    if (!(options_.sendRateHz > 0))
        options_.sendRateHz = 10;
}

Bridge::~Bridge()
{
    link_.reset();
    if (socket_ >= 0)
        close(socket_);
}

bool Bridge::start(std::string& error)
{
    std::vector<std::string> faults;
    std::string text, unreadable;
    if (!readExistingFile(options_.modelTable, text, unreadable) || text.empty())
        host_.print("host: FlightGear model table " + options_.modelTable +
                    " cannot be read; every aircraft is shown as " + ModelTable::kLastResort);
    models_ = ModelTable::parse(text, faults);
    for (const std::string& fault : faults)
        host_.print("host: FlightGear model table " + options_.modelTable + " " + fault + "; passed over");

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(options_.multiplayerOut));
    in_addr where{};
    if (inet_pton(AF_INET, options_.address.c_str(), &where) != 1) {
        error = "--flightgear needs an IPv4 address, not " + options_.address;
        return false;
    }
    // FlightGear on this machine sends to loopback; one elsewhere to any of ours.
    local.sin_addr.s_addr = (ntohl(where.s_addr) >> 24) == 127 ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY);
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0 || bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = "cannot receive FlightGear's aircraft on UDP port " +
                std::to_string(options_.multiplayerOut) + ": " + std::strerror(errno);
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(options_.multiplayerIn));
    peer.sin_addr = where;
    connect(socket_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    start_ = Clock::now();
    nextSend_ = start_;
    {
        std::lock_guard<std::mutex> lock(host_.impl().mutex);
        lastMetar_ = host_.impl().weather.report;
        lastWinds_ = host_.impl().winds;
    }
    link_ = std::make_unique<PropertyLink>(options_.address, options_.propertyPort, propertyPaths());
    host_.print("host: FlightGear at " + options_.address + ": properties on port " +
                std::to_string(options_.propertyPort) + ", its aircraft from port " +
                std::to_string(options_.multiplayerOut) + ", others to port " +
                std::to_string(options_.multiplayerIn));
    return true;
}

double Bridge::seconds() const
{
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

void Bridge::beforeFrame()
{
    receiveOwnAircraft();
    applyProperties();
}

void Bridge::afterFrame()
{
    forwardWeather();
    const Clock::time_point now = Clock::now();
    if (now >= nextSend_) {
        // Due times keep their pace whatever the frame rate; after a stall, afresh.
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / options_.sendRateHz));
        nextSend_ = now - nextSend_ > period ? now + period : nextSend_ + period;
        sendObjects();
    }
}

// The newest of FlightGear's messages about its own aircraft places the
// pilot's aircraft; the host's world flies it on by its velocity until the
// next one.
void Bridge::receiveOwnAircraft()
{
    std::uint8_t buffer[2048];
    PositionMessage latest, m;
    bool got = false;
    for (;;) {
        const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0)
            break; // drained (EAGAIN), or a refused earlier send reported
        std::string why;
        if (decodePosition(buffer, static_cast<std::size_t>(n), m, why)) {
            latest = m;
            got = true;
        }
    }
    if (!got)
        return;
    lastOwnMessage_ = Clock::now();
    const Geodetic at = fromEarthCentred(latest.position);
    const Attitude attitude = attitudeAt(at, fromAngleAxis(latest.orientation));
    const Vec3 ned = backTransform(fromAttitude(attitude), latest.linearVelocity);
    const Vector3 velocity{ned.y / kMetresPerFoot, -ned.z / kMetresPerFoot, ned.x / kMetresPerFoot};
    double lon = std::fmod(at.longitude * kDegrees * 3600.0, kArcSecondsAround);
    if (lon < 0)
        lon += kArcSecondsAround;
    StandInHost::Impl& d = host_.impl();
    std::lock_guard<std::mutex> lock(d.mutex);
    ObjectState& user = d.objectStates[objectKey(kUserObjectRef)];
    user.position = {at.latitude * kDegrees * 3600.0, lon, at.altitude / kMetresPerFoot};
    user.orientation = {attitude.pitch, attitude.heading, attitude.roll};
    user.velocity = user.worldVelocity = velocity;
    user.speed = static_cast<float>(std::hypot(velocity.x, velocity.z));
    d.user.headingDegrees = attitude.heading * kDegrees;
    d.user.knots = user.speed / 1.6877778;
    d.user.verticalFeetPerMinute = velocity.y * 60.0;
}

void Bridge::applyProperties()
{
    const PropertyLink::Snapshot s = link_->snapshot();
    const bool fresh = s.connected && s.rounds > 0;
    if (fresh || state_ != State::Waiting || Clock::now() - start_ > kStartGrace)
        noteAnswering(fresh);
    if (!fresh || s.rounds == lastRounds_)
        return;
    lastRounds_ = s.rounds;
    const std::vector<std::string>& v = s.values;
    double com1 = 0, code = 0, knob = 0;
    StandInHost::Impl& d = host_.impl();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        ObjectState& user = d.objectStates[objectKey(kUserObjectRef)];
        double& hostCom1 = user.radios[{1, 1}];
        if (appliedCom1_ != 0 && hostCom1 != appliedCom1_) {
            // The plug-in tuned the radio (a station picked in its ATC window): FlightGear's
            // follows, and its value is taken again once a whole round has read it.
            link_->set(kFixedPaths[kCom1], std::to_string(hostCom1));
            appliedCom1_ = hostCom1;
            com1GivenAt_ = s.rounds;
        } else if (s.rounds > com1GivenAt_ + 1 && number(v[kCom1], com1)) {
            hostCom1 = appliedCom1_ = com1;
        }
        if (number(v[kTransponderCode], code))
            user.radios[{8, 1}] = code;
        if (number(v[kTransponderKnob], knob))
            d.user.transponderMode = hostTransponderMode(knob);
        d.user.transponderReply = v[kTransponderIdent] == "true" ? 1 : 0;
        d.user.onGround = v[kNoseWheelOnGround] == "true" || v[kMainWheelOnGround] == "true";
    }
    host_.setPaused(v[kFrozen] == "true");
}

void Bridge::noteAnswering(bool answering)
{
    const State next = answering ? State::Answering : State::Silent;
    if (next == state_)
        return;
    state_ = next;
    if (answering) {
        host_.print("host: FlightGear at " + options_.address + " answers");
        // A FlightGear started anew has its own weather: give it ours again.
        lastMetar_.clear();
        windsPending_ = true;
    } else {
        host_.print("host: FlightGear at " + options_.address +
                    " does not answer; the host goes on with its own world until it does");
        host_.setPaused(false);
    }
}

void Bridge::forwardWeather()
{
    if (state_ != State::Answering)
        return;
    std::string metar;
    WindLayerTable winds;
    {
        std::lock_guard<std::mutex> lock(host_.impl().mutex);
        metar = host_.impl().weather.report;
        winds = host_.impl().winds;
    }
    if (!metar.empty() && metar != lastMetar_) {
        lastMetar_ = metar;
        // FlightGear's own weather fetch would replace this report.
        link_->set("/environment/realwx/enabled", "false");
        link_->set("/environment/metar/data", metar);
    }
    if (std::memcmp(&winds, &lastWinds_, sizeof winds) != 0) {
        lastWinds_ = winds;
        windsPending_ = true;
    }
    if (Clock::now() >= windsCheckAt_) {
        windsCheckAt_ = Clock::now() + kWindsCheck;
        windsPending_ = windsPending_ || !aloftAsSent();
    }
    if (windsPending_)
        sendWinds();
}

// Whether FlightGear's aloft entries hold the host's winds at their elevations.
bool Bridge::aloftAsSent() const
{
    const PropertyLink::Snapshot s = link_->snapshot();
    for (int entry = 0; entry < kAloftEntries; ++entry) {
        double feet = 0, from = 0, knots = 0;
        const int layer = number(s.values[kAloft + 3 * entry], feet) ? hostWindLayer(feet) : -1;
        if (layer < 0 || !number(s.values[kAloft + 3 * entry + 1], from) ||
            !number(s.values[kAloft + 3 * entry + 2], knots))
            continue;
        const WindLayer& l = lastWinds_.layer[layer];
        if (std::fabs(from - l.direction) > 1 || std::fabs(knots - l.speed) > 1)
            return false;
    }
    return true;
}

// Each of FlightGear's aloft entries gets the host layer at its elevation
// (read from FlightGear; a layer the plug-in never set is left alone).
void Bridge::sendWinds()
{
    windsPending_ = false;
    bool any = false;
    for (const WindLayer& l : lastWinds_.layer)
        any = any || l.direction != 0 || l.speed != 0;
    if (!any)
        return;
    const PropertyLink::Snapshot s = link_->snapshot();
    for (int entry = 0; entry < kAloftEntries; ++entry) {
        double feet = 0;
        const int layer = number(s.values[kAloft + 3 * entry], feet) ? hostWindLayer(feet) : -1;
        if (layer < 0)
            continue;
        link_->set(aloftPath(entry, 1), std::to_string(lastWinds_.layer[layer].direction));
        link_->set(aloftPath(entry, 2), std::to_string(lastWinds_.layer[layer].speed));
    }
}

void Bridge::sendObjects()
{
    std::vector<Sighting> sightings;
    {
        StandInHost::Impl& d = host_.impl();
        std::lock_guard<std::mutex> lock(d.mutex);
        sightings.reserve(d.objects.size());
        for (const CreatedObject& object : d.objects) {
            const ObjectState& o = *object.state;
            if (!o.name.empty())
                sightings.push_back({o.name.substr(0, kCallsignSize - 1), o.modelFile, o.position,
                                     o.orientation, motionOf(o)});
        }
    }
    const Clock::time_point now = Clock::now();
    std::map<std::string, Shown> still;
    PositionMessage m;
    m.time = seconds();
    m.lag = 1.0 / options_.sendRateHz;
    for (const Sighting& s : sightings) {
        const std::string& model = models_.modelFor(s.modelFile);
        auto old = shown_.find(s.callsign);
        Shown shown = old != shown_.end() ? old->second : Shown{model, now + kFirstShowDelay, false};
        if (shown.model != model) {
            shown.model = model;
            if (shown.announced)
                shown = {model, now + kForgottenAfter, false};
        }
        if (now >= shown.quietUntil) {
            const Geodetic at = geodeticOf(s.position);
            const Attitude attitude{s.orientation.y, s.orientation.x, s.orientation.z};
            const Vec3 ned{s.velocity.z * kMetresPerFoot, s.velocity.x * kMetresPerFoot,
                           -s.velocity.y * kMetresPerFoot};
            m.callsign = s.callsign;
            m.modelPath = model;
            m.position = toEarthCentred(at);
            m.orientation = toAngleAxis(bodyRotation(at, attitude));
            m.linearVelocity = transform(fromAttitude(attitude), ned);
            datagram_ = encodePosition(m, static_cast<std::uint16_t>(options_.multiplayerOut));
            // A refused send (FlightGear not there) is told by the property link.
            send(socket_, datagram_.data(), datagram_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            shown.announced = true;
        }
        still[s.callsign] = shown;
    }
    shown_.swap(still);
    shownCount_ = sightings.size();
}

std::vector<std::string> Bridge::weatherLines() const
{
    const PropertyLink::Snapshot s = link_->snapshot();
    if (state_ != State::Answering || s.rounds == 0)
        return {"flightgear: not answering at " + options_.address};
    const std::vector<std::string>& v = s.values;
    std::string aloft;
    for (int entry = 0; entry < kAloftEntries; ++entry) {
        double feet = 0, from = 0, knots = 0;
        if (number(v[kAloft + 3 * entry], feet) && number(v[kAloft + 3 * entry + 1], from) &&
            number(v[kAloft + 3 * entry + 2], knots))
            aloft += " " + std::to_string(std::lround(feet)) + ":" + std::to_string(std::lround(from)) + "/" +
                     std::to_string(std::lround(knots));
    }
    double from = 0, knots = 0, metres = 0;
    number(v[kWindFrom], from);
    number(v[kWindSpeed], knots);
    number(v[kVisibility], metres);
    std::string metar = v[kMetar];
    while (!metar.empty() && metar.back() == ' ')
        metar.pop_back();
    return {"flightgear: weather " + (metar.empty() ? std::string("(no METAR)") : metar) + "; wind " +
                std::to_string(std::lround(from)) + " at " + std::to_string(std::lround(knots)) +
                " kt, visibility " + std::to_string(std::lround(metres)) + " m",
            "flightgear: winds" + (aloft.empty() ? std::string(" unknown") : aloft)};
}

} // namespace host::flightgear
