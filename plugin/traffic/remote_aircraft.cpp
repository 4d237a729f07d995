#include "traffic/remote_aircraft.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/options.h"
#include "traffic/aircraft_choice.h"

namespace {

// Computed in single precision, as the attitude fields were scaled.
const float kRadiansPerDegree = 3.1415927f * 0.0055555557f;
constexpr double kFeetPerSecondPerKnot = 1.6877778;
// Reports come 5 s apart: the climb between two of them, per second.
constexpr double kReportsPerSecond = 0.2;
constexpr int kWalkingSpeed = 5;
// Characters of a type code that name its model file.
constexpr int kTypeFileLength = 4;

// The model a pilot gets before its type is known, and a peer whose model
// cannot be used.
const std::string kFirstReportedModel = std::string(kModelFolderBackslash) + "C172.cvx";
const std::string kPeerFallbackModel = std::string(kModelFolderSlash) + "_C172.cvx";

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
    const double pitch = HostWrapDegreesSigned(static_cast<double>(DegreesOfField(attitude.pitch)));
    const double bank = HostWrapDegreesSigned(static_cast<double>(DegreesOfField(attitude.bank)));
    const double heading = DegreesOfField(attitude.heading);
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

    host::ObjectRecord* object = HostCreateObject(kFirstReportedModel.c_str());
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
        object = HostCreateObject(kPeerFallbackModel.c_str());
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

void RemoteAircraft::ApplyPeerState(const PeerStateRecord& state)
{
    if (hostObject == nullptr)
        return;
    host::Vector3 velocity = state.velocity;
    orientation = state.orientation;
    position = state.position;
    HostSetObjectOrientation(&objectRef, &orientation);
    HostSetObjectVelocity(&objectRef, &velocity);
    HostSetObjectPosition(&objectRef, &position);
}

// Candidates in order: the type's low-resolution model (when chosen), its
// model, then the engine class default. A type code that is not a safe model
// name is an unknown type: only the default can be used for it.
bool RemoteAircraft::ChangeModel(const char* type, char engineClass)
{
    if (type == nullptr)
        type = "";
    std::string m;
    for (const char* c = type; *c != '\0'; ++c)
        if (*c != '~')
            m += *c;
    if (m.size() > kTypeFileLength)
        m.resize(kTypeFileLength);
    m += ".cvx";
    const bool safe = IsSafeModelName(type) && IsSafeModelName(m.c_str());

    const bool low = LowResolutionModels();
    host::ObjectRecord* created = safe ? CreateFolderModel(m, low) : nullptr;
    const bool own = created != nullptr;
    if (!own) {
        const char* fallback = EngineClassDefaultModel(engineClass, low);
        if (fallback == nullptr && safe)
            fallback = m.c_str();
        if (fallback != nullptr)
            created = HostCreateObject((kModelFolderSlash + std::string(fallback)).c_str());
        if (created == nullptr)
            return false;
    }

    if (hostObject == nullptr) {
        HostDestroyObject(created);
        return own;
    }
    replaceObject(created);
    // The new model takes the old one's place and motion at once, not at
    // the pilot's next report.
    HostSetObjectPosition(&objectRef, &position);
    HostSetObjectOrientation(&objectRef, &orientation);
    if (peerId == kNoPeerId)
        ApplyMotion();
    std::string label = callsign;
    if (own) {
        label += " - ";
        label += type;
        const std::string notice =
            std::string("Changed ") + callsign + " to type: " + m.substr(0, kTypeFileLength);
        HostShowNotice(notice.c_str(), kNoticeSeconds);
    }
    HostSetObjectNames(&objectRef, callsign, label.c_str());
    return own;
}
