/*
 * Keeps one shared record of the pilot's aircraft and turns it into server reports.
 * UpdateFlyParameters has to run first: it copies transponder, position and speed from the host
 * into the record, and handlePositionUpdate formats what it finds there, reading only the attitude
 * afresh. The COM 1 functions use the same record: WatchComFrequency compares the radio with the
 * last frequency seen, and TuneComRadio disarms that watch so that the program's own tuning is not
 * taken for the pilot's.
 */
#include "traffic/own_aircraft.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "core/console.h"
#include "core/options.h"
#include "core/settings.h"
#include "net/packet_record.h"
#include "net/session.h"
#include "traffic/traffic_hooks.h"
#include "traffic/traffic_list.h"

namespace {

// Single precision, as the attitude word has always been computed.
const float kDegreesPerRadian = 180.0f / 3.1415927f;
// The host gives latitude and longitude in arc seconds: 162000 becomes 45 degrees.
constexpr double kDegreesPerArcSecond = 0.00027777778;
constexpr double kKnotsPerFootPerSecond = 0.5924951;

// In hundredths of a MHz, the unit in which RoundFrequency compares.
constexpr double kHalfTolerance = 1e-6;
constexpr int kTransponderKind = 8;
constexpr int kComKind = 1;
constexpr int kUnit1 = 1;

int queryTransponder(host::Message& message, Tag dataTag)
{
    message.type = ' int';
    // Cleared so that a query nobody answers returns 0 and not the previous reply.
    message.intValue = 0;
    message.dataTag = dataTag;
    message.id = 'getd';
    HostSendMessage(&message);
    return message.intValue;
}

// The host's transponder answers to one of two group tags; the one that
// answered stays in the record with its receiver.
void probeTransponder(host::Message& message)
{
    for (Tag group : {'kt76', 'xpdr'}) {
        // A fresh record drops the old receiver. When neither group answers, receiver stays 0 and
        // ReadTransponder probes again.
        message = host::Message{};
        message.group = group;
        queryTransponder(message, 'mode');
        if (message.receiver != 0)
            return;
    }
}

String formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return String(text);
}

// A position field in the format it needs. That format becomes the
// program-wide real-number format, which later conversions with an empty
// format (the ping reply's round-trip time) go on to use.
String positionField(const char* format, float value)
{
    String::setRealFormat(format);
    return String(static_cast<double>(value), "");
}

} // namespace

double RoundFrequency(double megahertz)
{
    const double magnitude = std::fabs(megahertz);
    double whole = 0;
    // 121.505 gives about 50.4999999 hundredths: kept is 50, the rest reaches 0.5 less the
    // tolerance, and the result is 121.51.
    const double hundredths = std::modf(magnitude, &whole) * 100.0;
    double kept = std::trunc(hundredths);
    // Decimal halves such as 121.505 are a hair below .5 in binary.
    if (hundredths - kept >= 0.5 - kHalfTolerance)
        kept += 1;
    // A carry needs no special case: 118.999 gives kept = 100, so 118 + 1 = 119.
    const double rounded = whole + kept / 100.0;
    return megahertz < 0 ? -rounded : rounded;
}

String PackPitchBankHeading()
{
    OwnAircraft& own = ownAircraft();
    HostGetUserObject(&own.userObject);
    host::Vector3 orientation{};
    HostGetObjectOrientation(&own.userObject, &orientation);
    // The host's radians are x pitch, y heading, z bank. A heading of 90 degrees with the rest
    // level is field 256, shifted by 2: "1024".
    const std::uint32_t word = PackAttitudeDegrees(static_cast<float>(orientation.x) * kDegreesPerRadian,
                                                   static_cast<float>(orientation.y) * kDegreesPerRadian,
                                                   static_cast<float>(orientation.z) * kDegreesPerRadian);
    return String(static_cast<unsigned long>(word));
}

char ReadTransponder()
{
    OwnAircraft& own = ownAircraft();
    host::Message& message = own.message;
    if (message.receiver == 0)
        probeTransponder(message);
    const int hostMode = queryTransponder(message, 'mode');
    const int reply = queryTransponder(message, 'rply');
    // The values read above still decide this call; a transponder found here is first asked on the
    // next one.
    if (message.receiver == 0)
        probeTransponder(message);

    // Host modes other than 0, 5 and 6 count as standby. Off also keeps the letter 'S', so only
    // the mode tells the two apart.
    int mode = kTransponderStandby;
    char letter = 'S';
    switch (hostMode) {
    case 0: mode = kTransponderOff; break;
    case 5:
        mode = kTransponderModeA;
        letter = 'N';
        break;
    case 6:
        mode = kTransponderModeC;
        letter = 'N';
        break;
    default: break;
    }
    if (mode != own.transponderMode) {
        own.transponderMode = mode;
        if (trafficHooks().transponderModeChanged != nullptr)
            trafficHooks().transponderModeChanged();
    }
    // A reply shows only in mode A or C; 'S' is never turned into 'Y'.
    if (reply != 0 && letter == 'N')
        letter = 'Y';
    return letter;
}

void UpdateFlyParameters()
{
    if (HostIsUserObjectReady() == 0)
        return;
    OwnAircraft& own = ownAircraft();
    HostGetUserObject(&own.userObject);
    // The remembered receiver belongs to the previous aircraft's transponder, so a changed user
    // object needs a new probe.
    if (own.userObject != own.lastUserObject) {
        probeTransponder(own.message);
        own.lastUserObject = own.userObject;
    }
    own.transponderLetter = ReadTransponder();
    own.transponderCode = static_cast<float>(HostGetRadioValue(&own.userObject, kTransponderKind, kUnit1, 0));
    HostGetObjectPosition(&own.userObject, &own.hostPosition);
    own.latitude = static_cast<float>(own.hostPosition.lat * kDegreesPerArcSecond);
    own.longitude = static_cast<float>(own.hostPosition.lon * kDegreesPerArcSecond);
    // Brings 0..360 into the signed range: 200 becomes -160.
    if (own.longitude > 180)
        own.longitude -= 360;
    // RemoteAircraft adds the same offset back to the altitudes it receives.
    own.altitude = static_cast<float>(own.hostPosition.alt - options().altitudeOffset);
    host::SpeedRecord speed{};
    HostGetObjectSpeed(&own.userObject, &speed);
    own.groundSpeed =
        static_cast<float>((speed.value[0] < 0 ? 0.0f : speed.value[0]) * kKnotsPerFootPerSecond);
}

String TransponderCodeText()
{
    return formatted("%04.0f", ownAircraft().transponderCode);
}

void handlePositionUpdate()
{
    try {
        const OwnAircraft& own = ownAircraft();
        const char letter[2] = {own.transponderLetter, '\0'};
        PacketRecord record;
        record.setText("@").appendText(letter);
        // Built even while not connected, so the real-number format changes either way. Ground
        // speed is the last position field, which leaves "%.0f" as the program-wide format.
        record.addField(pilot().callsign)
            .addField(TransponderCodeText())
            .addField("1")
            .addField(positionField("%2.5f", own.latitude))
            .addField(positionField("%3.5f", own.longitude))
            .addField(positionField("%.0f", own.altitude))
            .addField(positionField("%.0f", own.groundSpeed))
            .addField(PackPitchBankHeading())
            .addField("0");
        if (ServerSessionConnected())
            SendToServer(record);
    } catch (const std::bad_alloc&) {
        // The report is dropped; the expiry passes still run.
        ShowOutOfMemory();
    }
    if (trafficHooks().positionReported != nullptr)
        trafficHooks().positionReported();
    trafficList().ExpireSilentAircraft();
}

float WatchComFrequency()
{
    OwnAircraft& own = ownAircraft();
    host::ObjectRef ref{};
    HostGetUserObject(&ref);
    const float f = static_cast<float>(RoundFrequency(HostGetRadioValue(&ref, kComKind, kUnit1, 0)));
    // Exact comparison works because both values went through the same rounding.
    if (f == own.lastComFrequency)
        return f;
    // A disarmed watch lets one change pass without calling the hook, then reacts to the next.
    if (own.radioWatchArmed) {
        if (trafficHooks().comTuned != nullptr)
            trafficHooks().comTuned(f);
    } else {
        own.radioWatchArmed = true;
    }
    own.lastComFrequency = f;
    return f;
}

void TuneComRadio(float megahertz)
{
    // Disarmed before the radio is set, so the watch cannot report the new value as the pilot's
    // tuning.
    ownAircraft().radioWatchArmed = false;
    const double value = RoundFrequency(megahertz);
    host::ObjectRef ref{};
    HostGetUserObject(&ref);
    HostSetRadioValue(&ref, kComKind, kUnit1, value);
}

// Five digits whatever the frequency: the thousandths of a MHz below
// 100 MHz (three digits before the point give the usual 122.800 -> 22800).
String ComFrequencyCode()
{
    // Reading through the watch means that asking for the code can itself fire comTuned.
    const double f = std::fabs(static_cast<double>(WatchComFrequency()));
    char text[16];
    // Rounding absorbs the float error of values such as 122.8, and the padding keeps leading
    // zeros: 100.5 gives 100500, then 500, then "00500".
    std::snprintf(text, sizeof text, "%05ld", std::lround(f * 1000.0) % 100000);
    return String(text);
}
