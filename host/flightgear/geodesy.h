// Earth frames as FlightGear's multiplayer messages use them: WGS84
// earth-centred positions, and attitudes as rotations from the
// earth-centred frame to the body (x forward, y right, z down).
#pragma once

namespace host::flightgear {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// A rotation as a unit quaternion; `transform` takes a vector's
// coordinates in the parent frame to the rotated frame.
struct Quat {
    double w = 1, x = 0, y = 0, z = 0;
};

struct Geodetic {
    double latitude = 0, longitude = 0; // radians, north and east positive
    double altitude = 0;                // metres above the ellipsoid
};

// Heading, pitch and roll in radians (heading from true north, roll right wing down).
struct Attitude {
    double heading = 0, pitch = 0, roll = 0;
};

Vec3 toEarthCentred(const Geodetic& g);
Geodetic fromEarthCentred(const Vec3& p);

Quat operator*(const Quat& a, const Quat& b);
Quat conjugate(const Quat& q);
Vec3 transform(const Quat& q, const Vec3& v);
Vec3 backTransform(const Quat& q, const Vec3& v);
// The rotation from the earth-centred frame to the local north-east-down one.
Quat localFrame(double longitude, double latitude);
Quat fromAttitude(const Attitude& a); // north-east-down to body
Attitude attitudeOf(const Quat& localToBody);
// The rotation vector: axis times angle in radians.
Vec3 toAngleAxis(const Quat& q);
Quat fromAngleAxis(const Vec3& v);

// The earth-centred to body rotation of an attitude at a place, and back.
Quat bodyRotation(const Geodetic& at, const Attitude& a);
Attitude attitudeAt(const Geodetic& at, const Quat& earthToBody);

} // namespace host::flightgear
