/*
 * Stateless arithmetic on a sphere; greatCircleFeet turns arc-seconds into radians for
 * centralAngle.
 */
#include "host/geometry.h"

#include <algorithm>

namespace host {

double centralAngle(double lat1, double lat2, double dLon)
{
    const double dLat = lat2 - lat1;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift a slightly above 1 for opposite points, where asin would give NaN.
    return 2 * std::asin(std::sqrt(std::min(1.0, a)));
}

double greatCircleFeet(const Position& from, const Position& to)
{
    return kEarthRadiusFeet * centralAngle(from.lat * kRadiansPerArcSecond, to.lat * kRadiansPerArcSecond,
                                           (to.lon - from.lon) * kRadiansPerArcSecond);
}

double wrapLongitude(double arcSeconds)
{
    double x = std::fmod(arcSeconds, kArcSecondsAround);
    // fmod keeps the sign: -3600 stays -3600 and becomes 1292400 here.
    return x < 0 ? x + kArcSecondsAround : x;
}

double longitudeDegrees(double arcSeconds)
{
    double lon = std::fmod(arcSeconds / kArcSecondsPerDegree, 360.0);
    // 270 becomes -90, and -180 becomes 180.
    if (lon > 180)
        lon -= 360;
    else if (lon <= -180)
        lon += 360;
    return lon;
}

} // namespace host
