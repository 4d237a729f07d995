// Pictures of the browser view: portable bitmap files read into rows of bits.
#include "host/portable_bitmap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PortableBitmap, PlainAndRawFilesGiveTheSameRows)
{
    host::Bitmap plain, raw;
    std::string error;
    ASSERT_TRUE(
        host::parsePortableBitmap("P1\n# a comment\n10 2\n1 0 0 0 0 0 0 0 0 1\n0101010101\n", plain, error))
        << error;
    const std::string bytes = std::string("P4\n10 2\n") + "\x80\x40" + "\x55\x40";
    ASSERT_TRUE(host::parsePortableBitmap(bytes, raw, error)) << error;
    for (const host::Bitmap& b : {plain, raw}) {
        EXPECT_EQ(b.width, 10);
        EXPECT_EQ(b.height, 2);
        ASSERT_EQ(b.rows.size(), 2u);
        EXPECT_EQ(b.rows[0], "1000000001");
        EXPECT_EQ(b.rows[1], "0101010101");
    }
}

TEST(PortableBitmap, BrokenFilesAreRefusedWithAReason)
{
    const char* const cases[] = {
        "",                   // empty
        "P2\n2 2\n0 0 0 0\n", // a grey map
        "P1\n",               // no size
        "P1\n0 5\n",          // no width
        "P1\n99999 1\n1\n",   // too wide
        "P1\n2 2\n1 0 1\n",   // pixels cut short
        "P1\n2 1\n1 x\n",     // not a bit
        "P4\n16 2\n\xff",     // raw pixels cut short
    };
    for (const char* text : cases) {
        host::Bitmap b;
        std::string error;
        EXPECT_FALSE(host::parsePortableBitmap(text, b, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

} // namespace
