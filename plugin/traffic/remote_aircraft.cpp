#include "traffic/remote_aircraft.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "traffic/aircraft_choice.h"
#include "ui/main_window.h"

namespace {

// Computed in single precision, as the attitude fields were scaled.
const float kRadiansPerDegree = 3.1415927f * 0.0055555557f;
const float kDegreesPerField = 0.0009765625f * 360.0f;
constexpr double kFeetPerSecondPerKnot = 1.6877778;
// Reports come 5 s apart: the climb between two of them, per second.
constexpr double kReportsPerSecond = 0.2;
constexpr int kWalkingSpeed = 5;
constexpr int kNoticeSeconds = 2;

constexpr const char* kFirstReportedModel = "cvdat\\C172.cvx";
constexpr const char* kPeerFallbackModel = "cvdat/_C172.cvx";

// Removes every occurrence of `what` from `text`.
std::string without(std::string text, const std::string& what)
{
    for (std::string::size_type at; (at = text.find(what)) != std::string::npos;)
        text.erase(at, what.size());
    return text;
}

} // namespace

RemoteAircraft::~RemoteAircraft()
{
    if (hostObject != nullptr)
        HostDestroyObject(hostObject);
}

void RemoteAircraft::setCallsign(const char* text)
{
    std::snprintf(callsign, sizeof callsign, "%s", text != nullptr ? text : "");
}

void RemoteAircraft::replaceObject(host::ObjectRecord* object)
{
    host::ObjectRecord* old = hostObject;
    hostObject = object;
    objectRef = object->ref;
    if (old != nullptr)
        HostDestroyObject(old);
}

void RemoteAircraft::turnTo(const Attitude& attitude)
{
    const double pitch = HostWrapDegreesSigned(static_cast<double>(attitude.pitch * kDegreesPerField));
    const double bank = HostWrapDegreesSigned(static_cast<double>(attitude.bank * kDegreesPerField));
    const double heading = attitude.heading * kDegreesPerField;
    orientation = {pitch * kRadiansPerDegree, heading * kRadiansPerDegree, bank * kRadiansPerDegree};
    HostSetObjectOrientation(&objectRef, &orientation);
}

void RemoteAircraft::CreateReportedAircraft(const char* name, const host::Position& reported,
                                            const Attitude& attitude)
{
    peerId = kNoPeerId;
    lifeCount = kLifeCount;
    setCallsign(name);
    // The same altitude correction as every later report, so the aircraft
    // does not jump (or climb at a false rate) after its second report.
    position = reported;
    position.alt += options().altitudeOffset;
    previousPosition = position;

    host::ObjectRecord* object = HostCreateObject(kFirstReportedModel);
    if (object == nullptr)
        return;
    replaceObject(object);
    HostSetObjectNames(&objectRef, callsign, callsign);
    HostSetObjectPosition(&objectRef, &position);
    turnTo(attitude);
    const std::string notice = std::string("Added: ") + callsign;
    HostShowNotice(notice.c_str(), kNoticeSeconds);
}

void RemoteAircraft::CreatePeerAircraft(const char* name, const char* modelFile,
                                        const host::Position& reported)
{
    peerId = kNoPeerId;
    lifeCount = 0;
    setCallsign(name);
    position = reported;
    previousPosition = reported;

    const std::string model = modelFile != nullptr ? modelFile : "";
    // A peer's model name that is not a plain name never reaches the host:
    // the peer gets the fallback model.
    host::ObjectRecord* object = CreateFolderModel(model, LowResolutionModels());
    std::string label = callsign;
    if (object != nullptr)
        label += " ~" + without(model, ".cvx");
    else
        object = HostCreateObject(kPeerFallbackModel);
    if (object == nullptr)
        return;
    replaceObject(object);
    HostSetObjectNames(&objectRef, callsign, label.c_str());
    HostSetObjectPosition(&objectRef, &position);
    const std::string notice = std::string("Added P2P player : ") + callsign;
    HostShowNotice(notice.c_str(), kNoticeSeconds);
}

void RemoteAircraft::ApplyReport(const host::Position& reported, const Attitude& attitude, int knots)
{
    lifeCount = kLifeCount;
    if (peerId != kNoPeerId)
        return;
    // A hostile report may give any int of knots; its speed in feet per
    // second must still fit an int before it is truncated.
    const double feetPerSecond = knots * kFeetPerSecondPerKnot;
    speed = feetPerSecond >= INT_MAX   ? INT_MAX
            : feetPerSecond <= INT_MIN ? INT_MIN
                                       : static_cast<int>(feetPerSecond);
    previousPosition = position;
    position = reported;
    position.alt += options().altitudeOffset;
    if (hostObject == nullptr)
        return;
    HostSetObjectPosition(&objectRef, &position);
    turnTo(attitude);
    ApplyMotion();
}

void RemoteAircraft::ApplyMotion()
{
    if (hostObject == nullptr)
        return;
    if (speed <= kWalkingSpeed) {
        HostSetObjectSpeed(&objectRef, static_cast<float>(speed));
        return;
    }
    const double heading = orientation.y;
    const host::Vector3 velocity = {speed * std::sin(heading),
                                    (position.alt - previousPosition.alt) * kReportsPerSecond,
                                    speed * std::cos(heading)};
    HostSetObjectWorldVelocity(&objectRef, &velocity);
}

void RemoteAircraft::ApplyPeerState(const std::uint8_t* state)
{
    if (state == nullptr || hostObject == nullptr)
        return;
    host::Vector3 turned, velocity;
    host::Position placed;
    std::memcpy(&turned, state + 8, sizeof turned);
    std::memcpy(&velocity, state + 32, sizeof velocity);
    std::memcpy(&placed, state + 56, sizeof placed);
    orientation = turned;
    position = placed;
    HostSetObjectOrientation(&objectRef, &orientation);
    HostSetObjectVelocity(&objectRef, &velocity);
    HostSetObjectPosition(&objectRef, &position);
}
