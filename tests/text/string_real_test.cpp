// String: the program-wide real-number format. Every test runs in a fresh
// process, so each starts with the format of a freshly loaded plug-in.
#include "text/string.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(StringReal, LoadsWithFourDecimals)
{
    EXPECT_STREQ(String(2.5, "").text(), "2.5000");
    EXPECT_STREQ(String(2.5f, "").text(), "2.5000");
    EXPECT_STREQ(String(-0.00004, nullptr).text(), "-0.0000");
    String s;
    s = 1.25;
    EXPECT_STREQ(s.text(), "1.2500");
    s = 0.5f;
    EXPECT_STREQ(s.text(), "0.5000");
    s += 3.0;
    s += 0.25f;
    EXPECT_STREQ(s.text(), "0.50003.00000.2500");
}

TEST(StringReal, ANonEmptyFormatStaysForEveryLaterConversion)
{
    String::setRealFormat("%.0f");
    // 2.5 lies exactly between 2 and 3 and rounds to the even digit, hence "2". Further down, 1.4f
    // adds "1" behind the "8" to make "81".
    EXPECT_STREQ(String(2.5, "").text(), "2");
    String s;
    s = 7.6;
    EXPECT_STREQ(s.text(), "8");
    s += 1.4f;
    EXPECT_STREQ(s.text(), "81");

    // Neither an empty nor a null format resets anything: "%.0f" stays, so 3.7 gives "4" and not
    // "3.7000".
    String::setRealFormat("");
    String::setRealFormat(nullptr);
    EXPECT_STREQ(String(3.7, "").text(), "4");

    // A format given to a conversion becomes the current one as well.
    EXPECT_STREQ(String(1.0, "%0.4f").text(), "1.0000");
    EXPECT_STREQ(String(3.0, "").text(), "3.0000");
    // The width of 2 is less than the seven characters of "2.00000", so only the precision shows.
    s.assignReal(2.0, "%2.5f");
    EXPECT_STREQ(s.text(), "2.00000");
    s = 1.5;
    EXPECT_STREQ(s.text(), "1.50000");
    EXPECT_STREQ(String(12.5f, "%3.5f").text(), "12.50000");
    EXPECT_STREQ(String(0.125, "").text(), "0.12500");
}

TEST(StringReal, FormatsThatAreNotOneRealConversionAreRefused)
{
    // Refused are conversions of other types, two conversions in one format, '*' (which takes a
    // further argument), the L and h modifiers, three-digit widths or precisions, unfinished
    // conversions and texts without any.
    const char* refused[] = {
        "%s",  "%d",  "%n",    "%p",     "%c", "%f%f", "%f %s", "%*f",        "%.*f",
        "%Lf", "%hf", "%100f", "%.100f", "%",  "%5",   "%.",    "plain text", "%%",
    };
    for (const char* format : refused) {
        String::setRealFormat(format);
        EXPECT_STREQ(String(1.5, "").text(), "1.5000") << format;
        // A refused format handed to the constructor falls back to the current one, still the four
        // decimals from loading.
        EXPECT_STREQ(String(1.5, format).text(), "1.5000") << format;
    }
}

TEST(StringReal, FormatsWithOneRealConversionAreTaken)
{
    // A doubled percent sign is plain text and no second conversion, so "%%%.1f%%" is taken and
    // gives "%1.5%".
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        {"%e", "1.500000e+00"}, {"%+08.3f", "+001.500"}, {"%g", "1.5"},
        {"%%%.1f%%", "%1.5%"},  {"%lf", "1.500000"},     {"x=%5.2f", "x= 1.50"},
        {"%-6.1f|", "1.5   |"}, {"%A", "0X1.8P+0"},      {"%#.0f", "2."},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(String(1.5, c.format).text(), c.text) << c.format;
        EXPECT_STREQ(String(1.5, "").text(), c.text) << c.format;
    }
}

TEST(StringReal, LongResultsAreCutTo39Characters)
{
    // For "%99f" the eight characters of "1.000000" follow 91 blanks, so the cut text is blanks
    // alone.
    const struct {
        double value;
        const char* format;
        const char* start;
    } cases[] = {
        {1e308, "%0.4f", "100000000000000001097906362944045541740"},
        {-DBL_MAX, "%0.4f", "-17976931348623157081452742373170435679"},
        {1.0, "%99.99f", "1.000000000000000000000000000000000000000"},
        {1.0, "%99f", "                                       "},
    };
    for (const auto& c : cases) {
        const String s(c.value, c.format);
        EXPECT_EQ(s.length(), 39) << c.format;
        EXPECT_EQ(std::strncmp(s.text(), c.start, 39), 0) << s.text();
        // 39 characters and the terminator need 40 bytes, which the eight-byte steps raise to 41.
        EXPECT_EQ(s.capacity(), 41);
    }
}

TEST(StringReal, SpecialValues)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
        {DBL_MIN, "0.0000"},
        {-0.0, "-0.0000"},
        {FLT_MAX, "340282346638528859811704183484516925440.0000"},
    };
    for (const auto& c : cases) {
        const String s(c.value, "");
        // FLT_MAX has 39 digits before its point, so the cut drops exactly ".0000".
        EXPECT_EQ(std::string(s.text()), std::string(c.text).substr(0, 39)) << c.text;
    }
    // The sign printed for a NaN can differ between C libraries, so only "nan" is looked for.
    EXPECT_NE(std::strstr(String(std::nan(""), "").text(), "nan"), nullptr);
}

// Every text reads as the C library's atof reads it, the quick path for
// plain decimals and atof for the rest alike.
TEST(StringReal, TextsReadAsAtofReadsThem)
{
    const char* const texts[] = {"49.00123",
                                 "-2.5",
                                 ".5",
                                 "3000",
                                 "12abc",
                                 "1e3",
                                 "1e",
                                 "-",
                                 "",
                                 " 12.5",
                                 "+3",
                                 "0x1A",
                                 "-0x10",
                                 "1e500",
                                 "-1e500",
                                 "1e-400",
                                 "inf",
                                 "-infinity",
                                 "1.7976931348623157e308",
                                 "000000000000000000000000012.5"};
    for (const char* text : texts) {
        double read = 0;
        String(text).toDouble(read);
        const double expected = std::atof(text);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(read)) << text;
        else
            EXPECT_EQ(read, expected) << text;
        EXPECT_EQ(DecimalOf(text, std::strlen(text)), read) << text;
    }
    // A field inside a longer text ends where its count says.
    EXPECT_EQ(DecimalOf("48.5:2.25", 4), 48.5);
    // 0x1A is 1 * 16 + 10 = 26; the count of 4 leaves the ':' outside the field.
    EXPECT_EQ(DecimalOf("0x1A:", 4), 26.0);
}

} // namespace
