// The stand-in host's world: the pilot's aircraft flown by simple
// kinematics, and the host objects moving between the placements the
// plug-in makes.
#include "host/geometry.h"
#include "host/host_state.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace host {
namespace {

// Feet along a meridian per arc-second.
constexpr double kFeetPerArcSecond = kEarthRadiusFeet * M_PI / (180.0 * kArcSecondsPerDegree);

// Moves a position by (east, up, north) feet. Near the poles the east
// movement is held to what a small circle of the sphere allows.
void move(Position& p, double east, double up, double north)
{
    // Latitude and longitude are held in arc-seconds, altitude in feet. The latitude is moved
    // first, so the east step uses the new one.
    p.lat += north / kFeetPerArcSecond;
    // Meridians draw together by the cosine: at 60 degrees north a foot east covers twice the
    // arc-seconds it does at the equator. The floor keeps the divisor below above zero.
    const double cosLat = std::max(std::cos(p.lat / kArcSecondsPerDegree * kRadiansPerDegree), 1e-6);
    p.lon += east / (kFeetPerArcSecond * cosLat);
    p.alt += up;
}

ObjectState& userState(StandInHost::Impl& d)
{
    // The first call creates the entry and keeps its address, which spares later calls the
    // look-up. The entry must therefore stay in place as long as the pointer is used. No lock is
    // taken here; the StandInHost methods below hold it when they call.
    if (d.userState == nullptr)
        d.userState = &d.objectStates[objectKey(kUserObjectRef)];
    return *d.userState;
}

// Orientation, velocity and speed of the pilot's aircraft from its heading,
// ground speed and vertical speed.
void updateUserMotion(StandInHost::Impl& d)
{
    ObjectState& o = userState(d);
    const double heading = d.user.headingDegrees * kRadiansPerDegree;
    const double ground = d.user.knots * kFeetPerSecondPerKnot;
    const double vertical = d.user.verticalFeetPerMinute / 60.0;
    // The pitch follows the flight path: equal climb and ground speed give 45 degrees, and
    // standing still gives 0. The absolute value keeps the pitch within 90 degrees when the ground
    // speed is negative.
    o.orientation = {std::atan2(vertical, std::fabs(ground)), heading, 0.0};
    // x is east, y up and z north, in feet per second. Heading 90 puts the whole ground speed into
    // x; 600 feet per minute gives a y of 10.
    o.velocity = o.worldVelocity = {ground * std::sin(heading), vertical, ground * std::cos(heading)};
    o.speed = static_cast<float>(ground);
}

// The speed over the ground of what moves the object between placements.
double groundFeetPerSecond(const ObjectState& o)
{
    // Must pick the same field that advanceWorld moves the object by. The vertical part y is left
    // out, and a negative speed counts by its size.
    switch (o.motion) {
    case ObjectState::Motion::Speed: return std::fabs(o.speed);
    case ObjectState::Motion::WorldVelocity: return std::hypot(o.worldVelocity.x, o.worldVelocity.z);
    case ObjectState::Motion::Velocity: return std::hypot(o.velocity.x, o.velocity.z);
    case ObjectState::Motion::None: break;
    }
    return 0;
}

} // namespace

void initWorld(StandInHost::Impl& d)
{
    ObjectState& o = userState(d);
    o.name = o.label = "user";
    o.radios[{1, 1}] = 118.0; // COM 1, MHz
    o.radios[{8, 1}] = 1200;  // transponder code
    // Fills in orientation and velocity, which advanceWorld reads on its first step.
    updateUserMotion(d);
}

void advanceWorld(StandInHost::Impl& d, double dt)
{
    // Written as a negation so that NaN is turned away together with zero and negative steps.
    if (!(dt > 0))
        return;
    ObjectState& user = userState(d);
    // The condition itself counts down: 1.0 second left with steps of 0.4 gives 0.6, 0.2 and then
    // -0.2, which ends the ident. Without a running ident the first test fails, so a reply set
    // through setTransponder is not cleared.
    if (d.user.identSeconds > 0 && (d.user.identSeconds -= dt) <= 0) {
        d.user.identSeconds = 0;
        d.user.transponderReply = 0;
    }
    move(user.position, user.worldVelocity.x * dt, user.worldVelocity.y * dt, user.worldVelocity.z * dt);
    // A flight across the 180 degree meridian would otherwise run out of the longitude range.
    user.position.lon = wrapLongitude(user.position.lon);

    for (const CreatedObject& object : d.objects) {
        ObjectState& o = *object.state;
        switch (o.motion) {
        case ObjectState::Motion::Speed:
            // Level flight along the heading: the sine is the east share and the cosine the north
            // share. Altitude stays, and a negative speed moves the object backwards.
            move(o.position, o.speed * std::sin(o.orientation.y) * dt, 0,
                 o.speed * std::cos(o.orientation.y) * dt);
            break;
        case ObjectState::Motion::WorldVelocity:
            move(o.position, o.worldVelocity.x * dt, o.worldVelocity.y * dt, o.worldVelocity.z * dt);
            break;
        case ObjectState::Motion::Velocity:
            move(o.position, o.velocity.x * dt, o.velocity.y * dt, o.velocity.z * dt);
            break;
        case ObjectState::Motion::None: break;
        }
    }
}

void StandInHost::setUserReady(bool ready)
{
    Lock lock(impl_->mutex);
    impl_->user.ready = ready;
}

void StandInHost::setUserPosition(double latitude, double longitude, double altitudeFeet)
{
    Lock lock(impl_->mutex);
    userState(*impl_).position = {latitude * kArcSecondsPerDegree,
                                  wrapLongitude(longitude * kArcSecondsPerDegree), altitudeFeet};
}

void StandInHost::setUserHeading(double degrees)
{
    Lock lock(impl_->mutex);
    impl_->user.headingDegrees = degrees;
    // Velocity is derived from the heading, so it has to be worked out again; advanceWorld does
    // not do it.
    updateUserMotion(*impl_);
}

void StandInHost::setUserSpeed(double knots, double verticalFeetPerMinute)
{
    Lock lock(impl_->mutex);
    impl_->user.knots = knots;
    impl_->user.verticalFeetPerMinute = verticalFeetPerMinute;
    updateUserMotion(*impl_);
}

void StandInHost::setUserOrientation(const Vector3& orientation)
{
    Lock lock(impl_->mutex);
    // Holds until the next setUserHeading or setUserSpeed, which derive the orientation afresh.
    // Call this after them. The direction of flight does not change.
    userState(*impl_).orientation = orientation;
}

void StandInHost::setCom1(double megahertz)
{
    Lock lock(impl_->mutex);
    userState(*impl_).radios[{1, 1}] = megahertz;
}

void StandInHost::setTransponder(int mode, double code, int reply)
{
    Lock lock(impl_->mutex);
    impl_->user.transponderMode = mode;
    impl_->user.transponderReply = reply;
    userState(*impl_).radios[{8, 1}] = code;
}

void StandInHost::setTransponderControls(int mode, double code)
{
    Lock lock(impl_->mutex);
    impl_->user.transponderMode = mode;
    // Leaves the reply and a running ident alone, where setTransponder overwrites the reply.
    userState(*impl_).radios[{8, 1}] = code;
}

void StandInHost::identTransponder()
{
    Lock lock(impl_->mutex);
    impl_->user.transponderReply = 1;
    // A second press starts the full time again. advanceWorld counts it down and then clears the
    // reply.
    impl_->user.identSeconds = kIdentSeconds;
}

StandInHost::Transponder StandInHost::transponder() const
{
    Lock lock(impl_->mutex);
    return {impl_->user.transponderMode, userState(*impl_).radios[{8, 1}], impl_->user.transponderReply,
            impl_->user.identSeconds > 0};
}

ServerLink StandInHost::serverLink() const
{
    Lock lock(impl_->mutex);
    return impl_->link;
}

void StandInHost::setTransponderGroup(Tag group)
{
    Lock lock(impl_->mutex);
    impl_->user.transponderGroup = group;
}

Position StandInHost::userPosition() const
{
    Lock lock(impl_->mutex);
    return userState(*impl_).position;
}

double StandInHost::com1() const
{
    Lock lock(impl_->mutex);
    return userState(*impl_).radios[{1, 1}];
}

std::vector<HostObject> StandInHost::hostObjects() const
{
    // The list is copied under the lock, so the caller gets one consistent moment and may keep it
    // while the world moves on.
    Lock lock(impl_->mutex);
    std::vector<HostObject> list;
    for (const CreatedObject& object : impl_->objects) {
        const ObjectState& o = *object.state;
        // The values follow the member order of HostObject. The last one turns the ground speed
        // from feet per second into knots.
        list.push_back({o.name, o.label, o.modelFile, o.position, o.orientation, o.velocity, o.worldVelocity,
                        o.speed, groundFeetPerSecond(o) / kFeetPerSecondPerKnot});
    }
    return list;
}

std::vector<std::string> StandInHost::objectRequests() const
{
    Lock lock(impl_->mutex);
    return impl_->objectRequests;
}

std::string objectLine(const HostObject& o)
{
    char where[96];
    std::snprintf(where, sizeof where, " lat=%.5f lon=%.5f alt=%.0f", o.position.lat / kArcSecondsPerDegree,
                  longitudeDegrees(o.position.lon), o.position.alt);
    return "object: name=" + o.name + " label=\"" + o.label + "\" model=" + o.modelFile + where;
}

void timeOfDay(const StandInHost::Impl* d, int& hour, int& minute, int& second)
{
    // Without a host, or with no fixed time set, the system's local time is used. No lock is taken
    // here: opSetListCell gets here through clockText with the mutex already held.
    if (d && d->fixedTime) {
        hour = d->hour;
        minute = d->minute;
        second = d->second;
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Writes into the local struct, whereas localtime would share one static buffer between
    // threads.
    localtime_r(&now, &local);
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
}

std::string clockText(const StandInHost::Impl& d)
{
    int h = 0, m = 0, s = 0;
    timeOfDay(&d, h, m, s);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
    return text;
}

} // namespace host
