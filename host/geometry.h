// The host's geometry: positions in arc-seconds (longitude 0 to 360 degrees
// east) on a sphere, altitudes and distances in feet.
#pragma once

#include "sdk/host_api.h"

#include <cmath>

namespace host {

constexpr double kArcSecondsPerDegree = 3600.0;
constexpr double kArcSecondsAround = 360.0 * kArcSecondsPerDegree;
constexpr double kRadiansPerDegree = M_PI / 180.0;
constexpr double kRadiansPerArcSecond = M_PI / (180.0 * kArcSecondsPerDegree);
// The host measures distances and moves objects on a sphere of the
// equator's radius.
constexpr double kEarthRadiusFeet = 20925646.0;
// The browser view's map ranges airports by the earth's mean radius.
constexpr double kMeanEarthRadiusNauticalMiles = 3440.065;
constexpr double kFeetPerSecondPerKnot = 1.6877778;

// The angle between two places (haversine), from their latitudes and the
// difference of their longitudes, all in radians.
double centralAngle(double lat1, double lat2, double dLon);

// Great-circle distance in feet; altitude does not count.
double greatCircleFeet(const Position& from, const Position& to);

// A longitude in arc-seconds brought into 0 to 360 degrees.
double wrapLongitude(double arcSeconds);

// A longitude in arc-seconds as -180 to 180 degrees.
double longitudeDegrees(double arcSeconds);

} // namespace host
