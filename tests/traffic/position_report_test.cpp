// The own "@" report, the transponder, the attitude word and the COM 1
// watch, through the stand-in host and the test server.
#include <gmock/gmock.h>

#include <cmath>
#include <ctime>

#include "support/traffic_fixture.h"
#include "traffic/own_aircraft.h"

namespace {

using corvane_test::TrafficHost;

class PositionReport : public TrafficHost {};

TEST_F(PositionReport, SendsTheExampleLineFieldByField)
{
    logOn("ABC123");
    // Just off the printed digits, so that the aircraft's movement during
    // the reporting frame cannot change them.
    host().setUserPosition(48.123452, 2.543212, 3500);
    host().setUserHeading(90);
    host().setUserSpeed(120);
    host().setTransponder(5, 1200, 0);
    EXPECT_EQ(nextReport(), "@N:ABC123:1200:1:48.12345:2.54321:3500:120:1024:0");
}

TEST_F(PositionReport, LongitudeSpeedAndAltitudeOffsetCases)
{
    logOn("ABC123");
    host().setComponentText('cvMN', 'atcv', "100");
    host().sendEvent('cvMN', 'atco', 'valu', 0);
    // With the offset of 100 the rows report 3500 - 100 = 3400. A longitude above 180 comes round
    // to the west, 190 - 360 = -170, while 180 itself keeps its sign. A speed below zero goes out
    // as 0.
    const struct {
        double lon, knots;
        const char* expected; // the fields from the latitude to the speed
    } cases[] = {
        {190, 0, ":10.00000:-170.00000:3400:0:"},
        {180, 0, ":10.00000:180.00000:3400:0:"},
        {-75.5, 0, ":10.00000:-75.50000:3400:0:"},
        {0, -10, ":10.00000:0.00000:3400:0:"},
    };
    for (const auto& c : cases) {
        host().setUserPosition(10, c.lon, 3500);
        host().setUserSpeed(c.knots);
        EXPECT_THAT(nextReport(), testing::HasSubstr(c.expected)) << c.lon << " " << c.knots;
    }
}

// The pilot sets the offset as the host's value control does: the value and
// the label that shows it, then 'valu'.
TEST_F(PositionReport, AnAltitudeOffsetSetInTheHostIsTakenOffTheNextReport)
{
    logOn("ABC123");
    run("set-value cvMN atco 100");
    const auto window = host().window('cvMN');
    EXPECT_EQ(window->find('atco')->value, 100);
    EXPECT_EQ(window->find('atcv')->text, "100");
    host().setUserPosition(10, 20, 3500);
    EXPECT_THAT(nextReport(), testing::HasSubstr(":10.00000:20.00000:3400:"));
}

TEST_F(PositionReport, BeforeTheAircraftIsReadyTheFirstReportCarriesZeros)
{
    host().setUserReady(false);
    host().setUserPosition(48, 2, 3500);
    logOn("ABC123");
    // An aircraft that is not ready still gets a complete line, but without a mode letter, with
    // code 0000 and with zeros for the place, although the host already holds 48, 2 and 3500.
    EXPECT_EQ(nextReport(), "@:ABC123:0000:1:0.00000:0.00000:0:0:0:0");
    host().setUserReady(true);
    EXPECT_THAT(nextReport(), testing::StartsWith("@S:ABC123:1200:1:48.00000:2.00000:3500:0:"));
}

TEST_F(PositionReport, ReportLeavesItsWholeNumberFormatForLaterRealNumbers)
{
    logOn("ABC123");
    host().setUserPosition(48.5, 2.5, 3500.4);
    EXPECT_THAT(nextReport(), testing::HasSubstr(":48.50000:2.50000:3500:"));
    const std::time_t sent = std::time(nullptr) - 10;
    std::tm local{};
    localtime_r(&sent, &local);
    char reply[64];
    std::snprintf(reply, sizeof reply, "$POXYZ789:ABC123:%d:%d:%d", local.tm_hour, local.tm_min,
                  local.tm_sec);
    deliver(reply);
    // The time in the reply is 10 seconds old, and the clock may tick once before the reply is
    // handled, so 11 passes too. MatchesRegex compares the whole line: a number printed with
    // decimals would fail.
    EXPECT_THAT(consoleLines(), testing::Contains(testing::MatchesRegex("1[01] seconds to receive PONG")));
}

TEST_F(PositionReport, TransponderModeAndLetter)
{
    logOn("ABC123");
    // In modes 5 and 6 the letter is Y for a reply value other than zero (3 counts like 1) and N
    // for zero. The lower modes give S whatever the reply value is. Code 7 must go out padded to
    // four digits.
    const struct {
        int mode, reply;
        char letter;
        const char* shown;
    } cases[] = {
        {6, 0, 'N', "Mode C"}, {6, 1, 'Y', "Mode C"},  {5, 0, 'N', "Mode A"},  {5, 3, 'Y', "Mode A"},
        {0, 1, 'S', "Off"},    {1, 0, 'S', "Standby"}, {4, 1, 'S', "Standby"},
    };
    for (const auto& c : cases) {
        host().setTransponder(c.mode, 7, c.reply);
        const std::string line = nextReport();
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ(line[1], c.letter) << c.mode << "/" << c.reply;
        EXPECT_THAT(line, testing::HasSubstr(":0007:")) << c.mode;
        EXPECT_EQ(host().window('cvMN')->find('modT')->text, c.shown) << c.mode << "/" << c.reply;
    }
}

TEST_F(PositionReport, TransponderFoundUnderEitherGroupTag)
{
    host().setTransponderGroup('xpdr');
    host().setTransponder(6, 4321, 1);
    logOn("ABC123");
    EXPECT_THAT(nextReport(), testing::StartsWith("@Y:ABC123:4321:"));
    // No transponder at all: the queries read 0, the mode is off.
    host().setTransponderGroup('none');
    ownAircraft().message = host::Message{};
    // Only the mode drops to off here; the code in the line is still the 4321 read while the
    // transponder could be found.
    EXPECT_THAT(nextReport(), testing::StartsWith("@S:ABC123:4321:"));
    EXPECT_EQ(host().window('cvMN')->find('modT')->text, "Off");
}

TEST_F(PositionReport, AttitudeWordPacksTheDocumentedExamples)
{
    // Single precision matters for the last row: -1e-9 radians is about -5.7e-8 degrees, and
    // adding 360 in float gives exactly 360, or step 1024, one more than ten bits hold. In the -5
    // degree rows 355 * 1024 / 360 = 1009.8 is cut to 1009.
    const float r = 180.0f / 3.1415927f;
    const struct {
        double pitch, heading, bank; // radians, as the host gives them
        std::uint32_t word;
    } cases[] = {
        {0, M_PI / 2, 0, 1024u},
        {-5 * M_PI / 180, 0, 0, 1009u << 22},
        {0, 0, -5 * M_PI / 180, 1009u << 12},
        {0, M_PI, 0, 512u << 2},
        // Just below 0 wraps to 360 in single precision: still field 0, no carry.
        {-1e-9, -1e-9, -1e-9, 0u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackAttitudeDegrees(static_cast<float>(c.pitch) * r, static_cast<float>(c.heading) * r,
                                      static_cast<float>(c.bank) * r),
                  c.word)
            << c.pitch << " " << c.heading << " " << c.bank;
    }
}

TEST(AttitudeWord, UnpacksEachTenBitField)
{
    // The two lowest bits are set although they belong to no field, so a heading read with the
    // wrong shift or mask would not come out as 1023.
    const Attitude a = UnpackPitchBankHeading((1009u << 22) | (3u << 12) | (1023u << 2) | 3u);
    EXPECT_EQ(a.pitch, 1009);
    EXPECT_EQ(a.bank, 3);
    EXPECT_EQ(a.heading, 1023);
}

TEST_F(PositionReport, AttitudeWordFromTheHostOrientation)
{
    logOn("ABC123");
    host().setUserOrientation({-5 * M_PI / 180, M_PI / 2, 0});
    EXPECT_THAT(nextReport(), testing::EndsWith(":" + std::to_string((1009u << 22) | 1024u) + ":0"));
}

TEST_F(PositionReport, AttitudeThatIsNoNumberIsSentLevel)
{
    logOn("ABC123");
    // Only the angle that is no number becomes 0; a good heading beside it survives, as 1024 (90
    // degrees) and 512 << 2 (180 degrees) show. 1e300 is finite as a double but beyond the range
    // of a float, so it has to be sent level too.
    const struct {
        host::Vector3 orientation; // pitch, heading, bank in radians
        std::uint32_t word;
    } cases[] = {
        {{NAN, M_PI / 2, 0}, 1024u},
        {{0, INFINITY, 0}, 0u},
        {{0, M_PI, -INFINITY}, 512u << 2},
        {{1e300, -NAN, 1e300}, 0u},
    };
    for (const auto& c : cases) {
        host().setUserOrientation(c.orientation);
        EXPECT_THAT(nextReport(), testing::EndsWith(":" + std::to_string(c.word) + ":0"))
            << c.orientation.x << " " << c.orientation.y << " " << c.orientation.z;
    }
}

TEST(ComRounding, RoundsToHundredthsByMagnitude)
{
    const struct {
        double in, out;
    } cases[] = {{122.7999, 122.8}, {122.8, 122.8},      {118.0, 118.0}, {121.505, 121.51},
                 {121.5049, 121.5}, {-122.7999, -122.8}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(RoundFrequency(c.in), c.out, 1e-9) << c.in;
}

TEST_F(PositionReport, ComCodeAnswersTheFrequencyQuery)
{
    logOn("ABC123");
    const struct {
        double mhz;
        const char* answer;
    } cases[] = {{122.8, "$CRABC123:XYZ789:C?:122.800"},
                 {118.0, "$CRABC123:XYZ789:C?:118.000"},
                 {122.7999, "$CRABC123:XYZ789:C?:122.800"},
                 {135.975, "$CRABC123:XYZ789:C?:135.980"}};
    for (const auto& c : cases) {
        host().setCom1(c.mhz);
        deliver("$CQXYZ789:ABC123:C?");
        std::string line;
        ASSERT_TRUE(awaitLine("^\\$CR", &line)) << c.mhz;
        EXPECT_EQ(line, c.answer) << c.mhz;
    }
    // Depends on the last row of the table: 135.975 was rounded to 135.980, and the code is that
    // number without its leading 1 and its point.
    EXPECT_EQ(std::string(ComFrequencyCode().text()), "35980");
}

TEST_F(PositionReport, WatchTreatsNearlyEqualFrequenciesAsOneAndRearmsAfterTuning)
{
    logOn("ABC123");
    OwnAircraft& own = ownAircraft();
    host().setCom1(122.8);
    host().frame(0.001f);
    EXPECT_FLOAT_EQ(own.lastComFrequency, 122.8f);
    host().setCom1(122.7999);
    EXPECT_FLOAT_EQ(WatchComFrequency(), 122.8f);
    EXPECT_TRUE(own.radioWatchArmed);

    // The plug-in's own tuning: the change it causes only re-arms the watch.
    TuneComRadio(121.5049f);
    // TuneComRadio() rounds before it sets the radio and disarms the watch. The next frame takes
    // 121.5 as the last frequency and arms the watch again; the frame after that must find no
    // further change.
    EXPECT_NEAR(host().com1(), 121.5, 1e-6);
    EXPECT_FALSE(own.radioWatchArmed);
    host().frame(0.001f);
    EXPECT_TRUE(own.radioWatchArmed);
    EXPECT_FLOAT_EQ(own.lastComFrequency, 121.5f);
    host().frame(0.001f);
    EXPECT_TRUE(own.radioWatchArmed);
}

} // namespace

namespace {

// Other pilots' first reports after the log-on are measured from where the
// pilot's aircraft is, not from latitude 0, longitude 0.
TEST_F(PositionReport, FirstReportsAfterLogOnAreMeasuredFromTheOwnPosition)
{
    run("choose cvMN mp__ mp10");
    // The position has to be set before the log-on, since the test asks for no own report before
    // the delivery. The other pilot is 0.01 degrees of latitude away, about 0.6 nm; measured from
    // 0, 0 the distance would be thousands of miles and the filter would drop the report.
    host().setUserPosition(48, 2, 3500);
    logOn("ABC123");
    deliver("@N:XYZ789:1200:1:48.01:2.0:3500:120:1024:0");
    EXPECT_EQ(objects().size(), 1u);
}

} // namespace
