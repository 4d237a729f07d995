// FlightGear's multiplayer message and the earth frames it uses: the bytes
// FlightGear itself sent (captured from FlightGear 2020.3 parked at KSFO)
// decode to where it was, and what this host sends decodes to what it put in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/flightgear/geodesy.h"
#include "host/flightgear/multiplayer.h"

namespace corvane_test {
namespace {

using namespace host::flightgear;

// The geodesy functions work in radians and metres, so degrees are multiplied by this on the way
// in and divided by it on the way out. The message tests run bytes through decodePosition, first a
// captured message and then what encodePosition makes, and turn the decoded position and
// orientation back into latitude, heading and the like. The frame tests leave the message out and
// check that the conversions undo each other.
constexpr double kDeg = M_PI / 180.0;

// FlightGear's own aircraft, callsign FGTEST, as it sent it to its
// multiplayer out port: header, position, then its properties. Its property
// tree said at the time: latitude 37.61354005, longitude -122.357218,
// altitude 1.646 ft, heading 297.774, pitch 8.365, roll -0.623 degrees.
const char* const kCapturedHex =
    "4647465300010001000000070000037d0000006400000000464754455354000041697263726166742f63313732702f4d"
    "6f64656c732f63313732702e786d6c000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000040dba82ee816726a3fb999999999999a"
    "c144a7e8dc723610c1504d172baa3965414d89a12516f5c43fab7a0d401f36573fc46275b28cef17b1b107a9b397eae9"
    "b19b07c632bcd345aff4d3f10000000000000000000000000000000000000000000000001face002000a0002006402d0"
    "006502d0006600000067028f0068000000690000006a00000070000000c8000000c97fff00d2000000d37fff00dc0000"
    "00dd7fff00e6162500e77fff00f0054a00f17fff012e00000138000001420000014a0000014b000a014c000001540000"
    "0155000a01560000015e0000015f000a01600000016800000169000a016a0000017200000173000001740000017c0000"
    "017d0000017e00000186000001870000018800000320001603210008032a0000032b0000032c0000032d005003347fff"
    "03358001033608fd03378001033e8001033f154703e9000003ea000003eb000003ec000003ed000003ee00000000044c"
    "0000000004b1000005dcd8f1000005ddffffd8f105de000005df0001000027d800000000000027d900000000000027da"
    "00000000000027db00000000000027dc00000000000027dd00000000000027de00000000000027df00000000000027e0"
    "00000000000027e100000000000027e200000000000027e300000000000027e400000000000027e500000000000027e6"
    "00000000000027e700000000000027e800000000000027e900000000000027ea00000000000027eb000000000000283f"
    "000000000000284000000000000028410000000000002842000000000000284300000000000028440000000000002845"
    "0000000000002846000000000000284700000000000028480000000000002849000000000000284a000000000000284b"
    "000000000000284c000000080000284d000000000000284e000000010000284f00000000044d001034582d4348565f48"
    "445f6c6976657279000004b000000000000005780000000005e0000005e1d8f12712000548656c6c6f00002774000000"
    "002ed6000132c80001000032c90000000032ca000000002af800000000";

// Takes two digits at a time, so "4647" gives 0x46, 0x47. An odd last digit is dropped, and a pair
// that does not start with a number makes std::stoi throw.
std::vector<std::uint8_t> fromHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(MultiplayerMessage, FlightGearsOwnMessageDecodesToWhereItWas)
{
    const std::vector<std::uint8_t> bytes = fromHex(kCapturedHex);
    // 893 is 0x37d, the value in the message's own length field, so a digit pair lost from the
    // text above shows here and not as a decoding fault.
    ASSERT_EQ(bytes.size(), 893u);
    PositionMessage m;
    std::string why;
    ASSERT_TRUE(decodePosition(bytes.data(), bytes.size(), m, why)) << why;
    EXPECT_EQ(m.callsign, "FGTEST");
    EXPECT_EQ(m.modelPath, "Aircraft/c172p/Models/c172p.xml");
    EXPECT_DOUBLE_EQ(m.lag, 0.1);
    // The message carries earth-centred metres. One millionth of a degree of latitude is about 11
    // cm on the ground.
    const Geodetic at = fromEarthCentred(m.position);
    EXPECT_NEAR(at.latitude / kDeg, 37.61354005, 1e-6);
    EXPECT_NEAR(at.longitude / kDeg, -122.357218, 1e-6);
    EXPECT_NEAR(at.altitude / 0.3048, 1.646, 0.01);
    // The orientation is relative to the earth's axes, so heading, pitch and roll only come out
    // once the place is known: the same rotation means another heading elsewhere.
    const Attitude a = attitudeAt(at, fromAngleAxis(m.orientation));
    EXPECT_NEAR(a.heading / kDeg, 297.774, 0.01);
    EXPECT_NEAR(a.pitch / kDeg, 8.365, 0.01);
    EXPECT_NEAR(a.roll / kDeg, -0.623, 0.01);
}

TEST(MultiplayerMessage, WhatThisHostSendsDecodesToWhatItPutIn)
{
    PositionMessage sent;
    sent.callsign = "AFR1234";
    sent.modelPath = "AI/Aircraft/A320/A320-default.xml";
    sent.time = 1234.5;
    sent.lag = 0.1;
    // Angles go in as radians and the altitude in metres, unlike the feet the captured aircraft
    // was compared in.
    sent.position = toEarthCentred({37.6 * kDeg, -122.4 * kDeg, 1000});
    sent.orientation = {0.5, -1.25, 2.0};
    sent.linearVelocity = {60, -1, 2.5};
    const std::vector<std::uint8_t> bytes = encodePosition(sent, 5001);
    // No properties are added, so the message is just the header and the position block.
    ASSERT_EQ(bytes.size(), kHeaderSize + kPositionBlockSize);
    // The header as FlightGear reads it: magic, version, id, length, range, reply port.
    const std::vector<std::uint8_t> header{0x46, 0x47, 0x46, 0x53, 0, 1, 0, 1, 0, 0, 0,    7,
                                           0,    0,    0,    232,  0, 0, 0, 0, 0, 0, 0x13, 0x89};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 24), header);
    // The callsign starts right behind these 24 bytes. Reading it as a C string relies on the zero
    // that ends it within its field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24])), "AFR1234");
    PositionMessage got;
    std::string why;
    ASSERT_TRUE(decodePosition(bytes.data(), bytes.size(), got, why)) << why;
    EXPECT_EQ(got.callsign, sent.callsign);
    EXPECT_EQ(got.modelPath, sent.modelPath);
    EXPECT_DOUBLE_EQ(got.time, sent.time);
    // Positions travel as doubles and come back exact, while orientation and velocity travel as
    // floats and are compared as such.
    EXPECT_DOUBLE_EQ(got.position.x, sent.position.x);
    EXPECT_DOUBLE_EQ(got.position.z, sent.position.z);
    EXPECT_FLOAT_EQ(static_cast<float>(got.orientation.y), -1.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(got.linearVelocity.z), 2.5f);
}

TEST(MultiplayerMessage, LongNamesAreCutToTheirFields)
{
    PositionMessage sent;
    sent.callsign = "ABCDEFGHIJ";
    // 200 characters are more than the 96-byte field holds. The message keeps its size, so the
    // fields behind the path do not move.
    sent.modelPath = std::string(200, 'm');
    const std::vector<std::uint8_t> bytes = encodePosition(sent, 0);
    ASSERT_EQ(bytes.size(), kHeaderSize + kPositionBlockSize);
    PositionMessage got;
    std::string why;
    ASSERT_TRUE(decodePosition(bytes.data(), bytes.size(), got, why)) << why;
    // One byte of each field is kept for the ending zero: 7 characters are left of the 8-byte
    // callsign and 95 of the path.
    EXPECT_EQ(got.callsign, "ABCDEFG");
    EXPECT_EQ(got.modelPath, std::string(95, 'm'));
}

TEST(MultiplayerMessage, DatagramsThatAreNoWholePositionAreRefused)
{
    PositionMessage m;
    // An empty callsign is itself a reason for refusal, so the good message needs one; otherwise
    // the other cases would prove nothing.
    m.callsign = "X";
    const std::vector<std::uint8_t> good = encodePosition(m, 0);
    struct Case {
        const char* name;
        std::size_t offset, size; // bytes kept: the first `size`, after patching
        std::uint8_t patch;       // written at `offset` unless offset is npos
    };
    // Offset 0 is a real place to patch, the magic, so "no patch" needs a value that no offset can
    // have.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    // The patched bytes are parts of big-endian numbers. Offset 14 set to 0x10 turns the length
    // 0x00E8 into 0x10E8, or 4328, far beyond the 232 bytes there are; offset 15 set to 0x20 makes
    // it 32, which leaves no room for a position.
    const Case cases[] = {
        {"empty", kNone, 0, 0},
        {"header only", kNone, kHeaderSize, 0},
        {"one byte short", kNone, good.size() - 1, 0},
        {"foreign magic", 0, good.size(), 0x00},
        {"other version", 7, good.size(), 0x02},
        {"chat message", 11, good.size(), 0x01},
        {"length beyond the datagram", 14, good.size(), 0x10},
        {"length below a position", 15, good.size(), 0x20},
        {"no callsign", 24, good.size(), 0x00},
        {"position not a number", 144, good.size(), 0xFF},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so a refusal comes from that case's change alone.
        std::vector<std::uint8_t> bytes = good;
        if (c.offset != kNone)
            bytes[c.offset] = c.patch;
        // 0xFF sets the sign and only seven of the double's eleven exponent bits. The F of the
        // next byte sets the other four, and its 8 makes the fraction nonzero, which tells NaN
        // from infinity.
        if (c.offset == 144) // an all-ones exponent: NaN
            bytes[145] = 0xF8;
        bytes.resize(c.size);
        PositionMessage got;
        std::string why;
        EXPECT_FALSE(decodePosition(bytes.data(), bytes.size(), got, why)) << c.name;
        // A refusal must also give its reason.
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(EarthFrames, AttitudesSurviveTheWayToTheBodyRotationAndBack)
{
    // The equator at longitude 0, both hemispheres, and a place just short of the 180th meridian,
    // where a wrong sign or quadrant would show.
    const Geodetic places[] = {{0, 0, 0},
                               {37.6 * kDeg, -122.4 * kDeg, 300},
                               {-33.9 * kDeg, 151.2 * kDeg, 10000},
                               {69.5 * kDeg, 179.9 * kDeg, 0}};
    // The pitches stay far from 90 degrees, where heading and roll can no longer be told apart.
    const Attitude attitudes[] = {{0, 0, 0},
                                  {90 * kDeg, 5 * kDeg, -20 * kDeg},
                                  {297.77 * kDeg, 8.4 * kDeg, 0},
                                  {180 * kDeg, -10 * kDeg, 45 * kDeg}};
    for (const Geodetic& at : places)
        for (const Attitude& a : attitudes) {
            // The way leads through the angle-axis form because that is how a message carries the
            // orientation.
            const Attitude back = attitudeAt(at, fromAngleAxis(toAngleAxis(bodyRotation(at, a))));
            // Headings a full turn apart are equal: 297.77 and -62.23 degrees differ by 360, which
            // the remainder makes 0.
            EXPECT_NEAR(std::remainder(back.heading - a.heading, 2 * M_PI), 0, 1e-9);
            EXPECT_NEAR(back.pitch, a.pitch, 1e-9);
            EXPECT_NEAR(back.roll, a.roll, 1e-9);
        }
}

TEST(EarthFrames, AnAircraftHeadingEastFliesEastAndPlacesRoundTrip)
{
    // Body x (forward) of an aircraft heading 090 points east in the local frame.
    const Vec3 forward = backTransform(fromAttitude({90 * kDeg, 0, 0}), {1, 0, 0});
    EXPECT_NEAR(forward.x, 0, 1e-12); // north
    EXPECT_NEAR(forward.y, 1, 1e-12); // east
    EXPECT_NEAR(forward.z, 0, 1e-12); // down
    const Geodetic ksfo{37.6188 * kDeg, -122.3754 * kDeg, 4};
    const Geodetic back = fromEarthCentred(toEarthCentred(ksfo));
    // 1e-11 radians is less than a tenth of a millimetre on the ground.
    EXPECT_NEAR(back.latitude, ksfo.latitude, 1e-11);
    EXPECT_NEAR(back.longitude, ksfo.longitude, 1e-11);
    EXPECT_NEAR(back.altitude, ksfo.altitude, 1e-4);
    // The equator at the prime meridian is one equatorial radius out on x.
    EXPECT_NEAR(toEarthCentred({0, 0, 0}).x, 6378137.0, 1e-6);
}

} // namespace
} // namespace corvane_test
