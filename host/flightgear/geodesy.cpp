/*
 * Converts between geodetic coordinates and earth-centred metres, and between heading, pitch and
 * roll, quaternions and rotation vectors. The functions keep no state, and their angles are in
 * radians. An attitude reaches the earth-centred frame through bodyRotation, which chains the
 * local north-east-down frame with the attitude; toAngleAxis can then turn the result into a
 * rotation vector. fromAngleAxis and attitudeAt take the same path backwards.
 */
#include "host/flightgear/geodesy.h"

#include <cmath>

namespace host::flightgear {
namespace {

constexpr double kEquatorRadius = 6378137.0;        // metres, WGS84
constexpr double kFlattening = 1.0 / 298.257223563; // WGS84
const double kEccentricity2 = kFlattening * (2 - kFlattening);
constexpr double kTiny = 1e-300;

double dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 scaled(const Vec3& v, double s)
{
    return {v.x * s, v.y * s, v.z * s};
}
Vec3 sum(const Vec3& a, const Vec3& b, const Vec3& c)
{
    return {a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z};
}

// Rotates v by q; `sign` -1 for the forward transform, +1 for the back one.
Vec3 rotate(const Quat& q, const Vec3& v, double sign)
{
    const Vec3 im{q.x, q.y, q.z};
    // Dividing by the squared length cancels the quaternion's scale, so q need not be exactly of
    // unit length, but it must not be all zero.
    const double r = 2 / (q.w * q.w + dot(im, im));
    return sum(scaled(v, r * q.w * q.w - 1), scaled(im, r * dot(im, v)),
               scaled(cross(im, v), sign * r * q.w));
}

} // namespace

Vec3 toEarthCentred(const Geodetic& g)
{
    const double sinLat = std::sin(g.latitude), cosLat = std::cos(g.latitude);
    // The distance along the vertical from the ellipsoid to the polar axis. At latitude 0 it
    // equals the equator radius, so latitude, longitude and altitude 0 give (6378137, 0, 0).
    const double n = kEquatorRadius / std::sqrt(1 - kEccentricity2 * sinLat * sinLat);
    return {(n + g.altitude) * cosLat * std::cos(g.longitude),
            (n + g.altitude) * cosLat * std::sin(g.longitude),
            (n * (1 - kEccentricity2) + g.altitude) * sinLat};
}

Geodetic fromEarthCentred(const Vec3& p)
{
    Geodetic g;
    g.longitude = std::atan2(p.y, p.x);
    const double r = std::hypot(p.x, p.y);
    // Converges to well under a millimetre in a few rounds away from the centre.
    double lat = std::atan2(p.z, r * (1 - kEccentricity2)), n = kEquatorRadius;
    // The starting latitude is already exact for a point on the ellipsoid; the rounds correct it
    // for altitude.
    for (int i = 0; i < 6; ++i) {
        const double s = std::sin(lat);
        n = kEquatorRadius / std::sqrt(1 - kEccentricity2 * s * s);
        lat = std::atan2(p.z + kEccentricity2 * n * s, r);
    }
    g.latitude = lat;
    const double s = std::sin(lat), c = std::cos(lat);
    // Near the poles r and c both go to zero and their quotient loses precision, so there the
    // altitude is taken from z instead.
    g.altitude = std::fabs(c) > 1e-6 ? r / c - n : std::fabs(p.z) / std::fabs(s) - n * (1 - kEccentricity2);
    return g;
}

// Under `transform`, a * b applies a first and then b, so the outer frame's rotation stands on the
// left.
Quat operator*(const Quat& a, const Quat& b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Quat conjugate(const Quat& q)
{
    return {q.w, -q.x, -q.y, -q.z};
}

Vec3 transform(const Quat& q, const Vec3& v)
{
    return rotate(q, v, -1);
}

Vec3 backTransform(const Quat& q, const Vec3& v)
{
    return rotate(q, v, 1);
}

Quat localFrame(double longitude, double latitude)
{
    // Half angles of a turn by the longitude about z, then by -(90 degrees + latitude) about y. At
    // 0, 0 the result is (0.707, 0, -0.707, 0), which takes the polar axis (0, 0, 1) to north (1,
    // 0, 0).
    const double z = 0.5 * longitude, y = -0.25 * M_PI - 0.5 * latitude;
    return {std::cos(z) * std::cos(y), -std::sin(z) * std::sin(y), std::cos(z) * std::sin(y),
            std::sin(z) * std::cos(y)};
}

// Turns by heading about z, then pitch about y, then roll about x; attitudeOf inverts exactly this
// order. Heading 90 degrees alone gives (0.707, 0, 0, 0.707).
Quat fromAttitude(const Attitude& a)
{
    const double sz = std::sin(a.heading / 2), cz = std::cos(a.heading / 2);
    const double sy = std::sin(a.pitch / 2), cy = std::cos(a.pitch / 2);
    const double sx = std::sin(a.roll / 2), cx = std::cos(a.roll / 2);
    return {cx * cz * cy + sx * sz * sy, sx * cz * cy - cx * sz * sy, cx * cz * sy + sx * sz * cy,
            cx * sz * cy - sx * cz * sy};
}

Attitude attitudeOf(const Quat& q)
{
    Attitude a;
    const double ww = q.w * q.w, xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    a.roll = std::atan2(2 * (q.y * q.z + q.w * q.x), ww - xx - yy + zz);
    const double s = 2 * (q.x * q.z - q.w * q.y);
    // For a unit quaternion s is minus the sine of the pitch. Rounding can carry it just past 1 in
    // size, where asin would give NaN, so those cases become straight up or down.
    a.pitch = s <= -1 ? 0.5 * M_PI : s >= 1 ? -0.5 * M_PI : -std::asin(s);
    a.heading = std::atan2(2 * (q.x * q.y + q.w * q.z), ww + xx - yy - zz);
    if (a.heading < 0)
        a.heading += 2 * M_PI;
    return a;
}

Vec3 toAngleAxis(const Quat& q)
{
    const double norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (norm <= kTiny)
        return {};
    const double half = std::acos(std::fmax(-1.0, std::fmin(1.0, q.w / norm)));
    const double s = std::sin(half);
    if (std::fabs(s) <= kTiny)
        return {};
    // norm * s is the length of the vector part, so the result is as long as the angle. With a
    // negative w the angle exceeds pi: q and -q are one rotation but give different vectors.
    return scaled(Vec3{q.x, q.y, q.z}, 2 * half / (norm * s));
}

Quat fromAngleAxis(const Vec3& v)
{
    const double angle = std::sqrt(dot(v, v));
    if (angle <= kTiny)
        return {};
    const double s = std::sin(angle / 2) / angle;
    return {std::cos(angle / 2), v.x * s, v.y * s, v.z * s};
}

Quat bodyRotation(const Geodetic& at, const Attitude& a)
{
    return localFrame(at.longitude, at.latitude) * fromAttitude(a);
}

Attitude attitudeAt(const Geodetic& at, const Quat& earthToBody)
{
    // The conjugate cancels the local frame that bodyRotation put on the left, so `at` must be the
    // same place.
    return attitudeOf(conjugate(localFrame(at.longitude, at.latitude)) * earthToBody);
}

} // namespace host::flightgear
