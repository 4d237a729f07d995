// String: buffer growth, sub-strings, insertion and removal, numbers, case,
// and the safety of arguments outside the normal ranges.
#include "text/string.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Runs String through tables of edge inputs and compares text, length and capacity after the
// calls. A default String has no buffer until something needs one; the first has 17 bytes, larger
// ones grow in steps of eight, and edits that shorten the text keep them, while reset drops them.
// Many tables use a fresh String for each row, but the growth and self-argument tests run their
// steps on one object, so their order matters. str copies by length and so also shows what stands
// behind an embedded zero character, which EXPECT_STREQ cannot see.
std::string str(const String& s)
{
    return std::string(s.text(), s.length());
}

// n must not be negative, since the cast would turn it into a huge size. Tables with negative
// counts therefore carry the expected length in a field of its own.
std::string repeat(char c, int n)
{
    return std::string(static_cast<size_t>(n), c);
}

TEST(StringCapacity, FirstBufferAndEightByteSteps)
{
    // Up to 16 characters fit the first buffer of 17 bytes. Beyond that the length is rounded up
    // to a multiple of eight, plus one for the terminator: 17 becomes 24 + 1 = 25, and 1001
    // becomes 1008 + 1 = 1009.
    const struct {
        int length;
        int capacity;
    } cases[] = {
        {0, 17},  {1, 17},  {16, 17}, {17, 25},     {24, 25},
        {25, 33}, {32, 33}, {33, 41}, {1000, 1001}, {1001, 1009},
    };
    for (const auto& c : cases) {
        String s;
        s = repeat('x', c.length).c_str();
        EXPECT_EQ(s.capacity(), c.capacity) << c.length;
        EXPECT_EQ(s.length(), c.length) << c.length;
        EXPECT_EQ(s.text()[c.length], 0) << c.length;

        // Growing one character at a time must end at the same capacity as a single assignment.
        // Starting from "" and not from a default String gives the row of length 0 its 17 bytes.
        String appended("");
        for (int i = 0; i < c.length; ++i)
            appended.append('x');
        EXPECT_EQ(appended.capacity(), c.capacity) << "appended " << c.length;
    }
}

TEST(StringCapacity, GrowsInStepsAndNeverShrinks)
{
    String s;
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_EQ(s.length(), 0);
    // Even an empty text makes the first buffer, so an assigned "" differs from a default String
    // in capacity though both read the same.
    s = "";
    EXPECT_EQ(s.capacity(), 17);
    EXPECT_STREQ(s.text(), "");

    // The steps share one String, so each capacity depends on the largest length so far: 3
    // characters after 25 still report 33.
    const struct {
        int length;
        int capacity;
    } steps[] = {{16, 17}, {17, 25}, {25, 33}, {3, 33}, {32, 33}, {0, 33}, {33, 41}};
    for (const auto& step : steps) {
        s = repeat('a', step.length).c_str();
        EXPECT_EQ(s.capacity(), step.capacity) << step.length;
        EXPECT_EQ(str(s), repeat('a', step.length));
    }

    // A count of 0 removes all from index 2 on, so the lengths go 33, 2, 1, 1, 0 while the
    // capacity stays at 41.
    s.remove(2, 0);
    s.keepLeft(1);
    s.keepRight(1);
    s.keepMid(0, 0);
    EXPECT_EQ(s.capacity(), 41);
    EXPECT_EQ(s.length(), 0);
}

TEST(StringCapacity, AssignmentThatFitsReusesTheBuffer)
{
    String s("ABCDEFGHIJ");
    const char* buffer = s.text();
    // The third text has exactly 16 characters, the most that fits beside the terminator.
    const char* texts[] = {"KLMNOPQRST", "", "0123456789abcdef", "x"};
    for (const char* t : texts) {
        s = t;
        EXPECT_EQ(s.text(), buffer) << t;
        EXPECT_STREQ(s.text(), t);
    }
    // 16 characters need all 17 bytes; one more moves to a new buffer.
    s = repeat('y', 17).c_str();
    EXPECT_NE(s.capacity(), 17);
    EXPECT_EQ(s.capacity(), 25);
    EXPECT_NE(s.text(), buffer);
    EXPECT_EQ(str(s), repeat('y', 17));
}

TEST(StringCapacity, ReserveForFollowsTheRuleKeepsTextAndNeverShrinks)
{
    // The argument counts characters, not bytes, and leaves out the terminator: 24 fits in 25
    // bytes, 25 needs 33. A negative count is treated like 0.
    const struct {
        int n;
        int capacity;
    } cases[] = {{-5, 17}, {0, 17}, {16, 17}, {17, 25}, {24, 25}, {25, 33}, {40, 41}};
    for (const auto& c : cases) {
        String s;
        EXPECT_EQ(s.reserveFor(c.n), c.capacity) << c.n;
        EXPECT_EQ(s.capacity(), c.capacity) << c.n;
        EXPECT_STREQ(s.text(), "") << c.n;
    }

    String s("abc");
    EXPECT_EQ(s.reserveFor(40), 41);
    EXPECT_STREQ(s.text(), "abc");
    const char* buffer = s.text();
    // The reserved room is real: 40 characters go in place.
    s = repeat('z', 40).c_str();
    EXPECT_EQ(s.text(), buffer);
    // A smaller request returns the capacity already there, not the one it would need by itself.
    EXPECT_EQ(s.reserveFor(1), 41);
    EXPECT_EQ(str(s), repeat('z', 40));
}

TEST(StringNoBuffer, ReadsAsEmptyText)
{
    const String s;
    EXPECT_STREQ(s.text(), "");
    EXPECT_STREQ(static_cast<const char*>(s), "");
    EXPECT_EQ(s.firstChar(), 0);
    EXPECT_STREQ(s.at(5), "");
    EXPECT_STREQ(s.clampedAt(-3), "");
    double d = 7;
    float f = 7;
    long l = 7;
    int i = 7;
    EXPECT_EQ(s.toDouble(d), 0.0);
    EXPECT_EQ(s.toFloat(f), 0.0f);
    EXPECT_EQ(s.toLong(l), 0);
    EXPECT_EQ(s.toInt(i), 0);
    EXPECT_EQ(s.find(String("a")), -1);
    // An empty pattern matches at 0 even without a buffer, and the findNext after it finds the
    // end.
    EXPECT_EQ(s.find(String()), 0);
    EXPECT_EQ(s.findNext(), -1);
    EXPECT_EQ(s.sub(0, 3).length(), 0);
    EXPECT_EQ(s.mid(0, 3).length(), 0);
    std::ostringstream out;
    out << s << '|';
    EXPECT_EQ(out.str(), "|");
    // None of the reads above may create a buffer.
    EXPECT_EQ(s.capacity(), 0);

    String m;
    // Changes that have nothing to work on leave the object without a buffer too. The insert is
    // ignored because index 1 lies beyond the empty text.
    m.toUpper().toLower();
    m.remove(0, 0);
    m.insert(1, String("x"));
    EXPECT_EQ(m.capacity(), 0);
    // A writable pointer is never null: the object gets its empty buffer.
    char* writable = m.text();
    ASSERT_NE(writable, nullptr);
    EXPECT_EQ(writable[0], 0);
    EXPECT_EQ(m.capacity(), 17);
}

TEST(StringNoBuffer, ResetDropsTextAndBuffer)
{
    String s(repeat('r', 30).c_str());
    s.reset();
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.capacity(), 0);
    // The cast picks the const text(); the other one would create a buffer just by being asked.
    EXPECT_STREQ(static_cast<const String&>(s).text(), "");
    s += "again";
    EXPECT_STREQ(s.text(), "again");
    EXPECT_EQ(s.capacity(), 17);
}

TEST(StringNull, NullTextReadsAsEmpty)
{
    const char* none = nullptr;
    String s(none);
    EXPECT_STREQ(s.text(), "");
    // A null text still makes the first buffer, unlike the default constructor.
    EXPECT_EQ(s.capacity(), 17);
    s = "abc";
    s += none;
    s.append(none);
    EXPECT_STREQ(s.text(), "abc");
    // Assigning from null replaces "abc" with an empty text, whereas appending null above left it
    // alone.
    s.assignSub(none, 0, 5);
    EXPECT_STREQ(s.text(), "");
    EXPECT_STREQ(leftOf(none, 3).text(), "");
    EXPECT_STREQ(rightOf(none, 3).text(), "");
    EXPECT_STREQ((none + String("x")).text(), "x");
}

// One request for part of a text, used with assignSub, keepMid, the constructors, sub and mid. A
// negative start counts as 0 without shortening the count, so {-2, 3} on "hello" gives "hel".
struct SubCase {
    int start;
    // Zero or less gives an empty text, and a count past the end stops at the end. This differs
    // from remove, where 0 means all the rest.
    int count;
    // "prev" marks a start beyond the end, which leaves the target unchanged. A start exactly at
    // the end, 5 in "hello", is still valid and gives "".
    const char* expected;
};

// Source "hello"; the target held "prev" before.
const SubCase kSubCases[] = {
    {0, 5, "hello"},       {0, 99, "hello"},     {1, 3, "ell"},
    {4, 1, "o"},           {4, 9, "o"},          {5, 3, ""},
    {6, 1, "prev"},        {99, 1, "prev"},      {2, 0, ""},
    {-2, 3, "hel"},        {1, -1, ""},          {-9, -9, ""},
    {0, INT_MAX, "hello"}, {INT_MAX, 1, "prev"}, {INT_MIN, INT_MAX, "hello"},
};

TEST(StringAssignSub, FromStringAndFromCText)
{
    const String source("hello");
    for (const auto& c : kSubCases) {
        String fromString("prev");
        fromString.assignSub(source, c.start, c.count);
        EXPECT_STREQ(fromString.text(), c.expected) << c.start << "," << c.count;

        String fromText("prev");
        fromText.assignSub("hello", c.start, c.count);
        EXPECT_STREQ(fromText.text(), c.expected) << c.start << "," << c.count;

        String own("hello");
        own.keepMid(c.start, c.count);
        // keepMid works on "hello" itself, so an unchanged target reads "hello" here and not
        // "prev".
        const std::string unchanged = std::strcmp(c.expected, "prev") == 0 ? "hello" : c.expected;
        EXPECT_EQ(str(own), unchanged) << "keepMid " << c.start << "," << c.count;
    }
}

TEST(StringAssignSub, ConstructorsSubAndMid)
{
    const String source("hello");
    for (const auto& c : kSubCases) {
        // A new String has no earlier text to keep, so a start beyond the end shows as empty.
        const std::string fresh = std::strcmp(c.expected, "prev") == 0 ? "" : c.expected;
        EXPECT_EQ(str(String(source, c.start, c.count)), fresh) << c.start << "," << c.count;
        EXPECT_EQ(str(String("hello", c.start, c.count)), fresh) << c.start << "," << c.count;
        EXPECT_EQ(str(source.sub(c.start, c.count)), fresh) << c.start << "," << c.count;
        EXPECT_EQ(str(source.mid(c.start, c.count)), fresh) << c.start << "," << c.count;
    }
}

TEST(StringAssignSub, SubMeasuresTheCTextMidTheLength)
{
    String s("ab");
    // A zero character counts towards the length like any other, giving "ab", zero, "cd" with
    // length 5.
    s.append('\0');
    s.append("cd");
    ASSERT_EQ(s.length(), 5);
    EXPECT_EQ(s.mid(0, 5).length(), 5);
    // sub stops at the first zero character and gets 2 characters, while mid goes by the stored
    // length and gets all 5.
    EXPECT_EQ(s.sub(0, 5).length(), 2);
    EXPECT_EQ(s.sub(3, 2).length(), 0); // beyond the C text: a fresh, empty String
    EXPECT_EQ(str(s.mid(3, 2)), "cd");
}

TEST(StringKeep, LeftRightAndTheFreeFunctions)
{
    // Negative counts differ by side: keepLeft empties the text, keepRight leaves it whole.
    const struct {
        int count;
        const char* left;
        const char* right;
    } cases[] = {
        {0, "", ""},
        {1, "a", "f"},
        {3, "abc", "def"},
        {5, "abcde", "bcdef"},
        {6, "abcdef", "abcdef"},
        {7, "abcdef", "abcdef"},
        {INT_MAX, "abcdef", "abcdef"},
        {-1, "", "abcdef"},
        {INT_MIN, "", "abcdef"},
    };
    for (const auto& c : cases) {
        String left("abcdef");
        EXPECT_EQ(&left.keepLeft(c.count), &left);
        EXPECT_STREQ(left.text(), c.left) << c.count;
        String right("abcdef");
        EXPECT_EQ(&right.keepRight(c.count), &right);
        EXPECT_STREQ(right.text(), c.right) << c.count;

        EXPECT_STREQ(leftOf("abcdef", c.count).text(), c.left) << c.count;
        // A negative count leaves a fresh String as it was: empty.
        EXPECT_STREQ(rightOf("abcdef", c.count).text(), c.count < 0 ? "" : c.right) << c.count;
    }
}

TEST(StringInsert, Boundaries)
{
    // Valid indexes run from 0 to the length, where the length itself appends. Any other index
    // leaves the text unchanged and is not moved to the nearest end.
    const struct {
        const char* before;
        int index;
        const char* inserted;
        const char* after;
    } cases[] = {
        {"abc", 0, "XY", "XYabc"},
        {"abc", 1, "XY", "aXYbc"},
        {"abc", 3, "XY", "abcXY"},
        {"abc", 4, "XY", "abc"},
        {"abc", -1, "XY", "abc"},
        {"abc", INT_MAX, "XY", "abc"},
        {"abc", 2, "", "abc"},
        {"", 0, "XY", "XY"},
        {"", 1, "XY", ""},
        // Past the 16-character buffer, so the insertion reallocates.
        {"0123456789abcde", 5, "XY", "01234XY56789abcde"},
        {"0123456789abcdef", 16, "!", "0123456789abcdef!"},
    };
    for (const auto& c : cases) {
        String s(c.before);
        EXPECT_EQ(&s.insert(c.index, String(c.inserted)), &s);
        EXPECT_STREQ(s.text(), c.after) << c.before << " @" << c.index;
        EXPECT_EQ(s.length(), static_cast<int>(std::strlen(c.after)));
    }
}

TEST(StringRemove, Boundaries)
{
    // A count of 0 means everything from the index on, so {2, 0} leaves "ab" and {0, 0} empties
    // the text. Negative values and an index at or past the end change nothing. 2 + INT_MAX does
    // not fit an int, so the end cannot be found by plain addition.
    const struct {
        int index;
        int count;
        const char* after;
    } cases[] = {
        {0, 1, "bcdef"},  {2, 2, "abef"},     {2, 0, "ab"},      {2, 4, "ab"},
        {2, 5, "ab"},     {2, INT_MAX, "ab"}, {5, 1, "abcde"},   {6, 1, "abcdef"},
        {7, 0, "abcdef"}, {-1, 1, "abcdef"},  {2, -1, "abcdef"}, {0, 0, ""},
    };
    for (const auto& c : cases) {
        String s("abcdef");
        EXPECT_EQ(&s.remove(c.index, c.count), &s);
        EXPECT_STREQ(s.text(), c.after) << c.index << "," << c.count;
        EXPECT_EQ(s.length(), static_cast<int>(std::strlen(c.after)));
        EXPECT_EQ(s.capacity(), 17);
    }
}

TEST(StringReplace, Boundaries)
{
    // The count follows the rule of remove, so {2, 0, "XY"} drops "cdef" and gives "abXY". Index
    // 6, the length, appends; 7 is ignored along with its text. The last row ends at 6 - 3 + 20 =
    // 23 characters, more than the first buffer holds.
    const struct {
        int index;
        int count;
        const char* with;
        const char* after;
    } cases[] = {
        {0, 1, "X", "Xbcdef"},
        {2, 2, "XYZ", "abXYZef"},
        {2, 0, "XY", "abXY"},
        {5, 1, "", "abcde"},
        {6, 1, "XY", "abcdefXY"},
        {6, 0, "XY", "abcdefXY"},
        {7, 1, "XY", "abcdef"},
        {0, 0, "", ""},
        {1, 3, "0123456789abcdefghij", "a0123456789abcdefghijef"},
    };
    for (const auto& c : cases) {
        String s("abcdef");
        EXPECT_EQ(&s.replace(c.index, c.count, String(c.with)), &s);
        EXPECT_STREQ(s.text(), c.after) << c.index << "," << c.count << "," << c.with;
    }
}

TEST(StringSelf, AssignAppendInsertAndReplaceFromItsOwnText)
{
    // 16 characters fill the first buffer, so every growth below reallocates
    // while reading the old buffer.
    const std::string full = "0123456789abcdef";

    String s(full.c_str());
    s = s;
    EXPECT_EQ(str(s), full);

    s.append(s);
    EXPECT_EQ(str(s), full + full);

    s = full.c_str();
    // The argument points into the buffer that must be replaced, so its text has to be read before
    // the old buffer goes away.
    s.append(s.text());
    EXPECT_EQ(str(s), full + full);

    s = full.c_str();
    s += s;
    // The text has 32 characters now, so offset 30 points at its last two, "ef".
    s += s.text() + 30;
    EXPECT_EQ(str(s), full + full + "ef");

    s = full.c_str();
    // Source and target overlap in one buffer here, and the text is moved down by 10 places.
    s.assign(s.text() + 10);
    EXPECT_EQ(str(s), "abcdef");
    s.assignSub(s, 2, 3);
    EXPECT_EQ(str(s), "cde");
    // From "cde", start 1 with count 9 is cut at the end and leaves "de".
    s.assignSub(s.text(), 1, 9);
    EXPECT_EQ(str(s), "de");

    s = full.c_str();
    s.insert(4, s);
    EXPECT_EQ(str(s), "0123" + full + "456789abcdef");

    s = "abc";
    // All six characters fit the present buffer. Moving "bc" aside overwrites part of the source,
    // yet the result must be "a" + "abc" + "bc".
    s.insert(1, s);
    EXPECT_EQ(str(s), "aabcbc");

    s = full.c_str();
    // The removed part "234" also belongs to the inserted text, so the source must be read as it
    // was before the removal.
    s.replace(2, 3, s);
    EXPECT_EQ(str(s), "01" + full + "56789abcdef");

    s = "";
    s.append(s);
    EXPECT_EQ(str(s), "");
}

TEST(StringRepeat, CountsAndReuse)
{
    // Negative counts give an empty text that still has the first buffer.
    const struct {
        int count;
        int length;
        int capacity;
    } cases[] = {{0, 0, 17}, {1, 1, 17}, {16, 16, 17}, {17, 17, 25}, {-4, 0, 17}};
    for (const auto& c : cases) {
        String s('q', c.count);
        EXPECT_EQ(str(s), repeat('q', c.length)) << c.count;
        EXPECT_EQ(s.capacity(), c.capacity) << c.count;
    }
    String s(repeat('a', 30).c_str());
    // 30 characters took 33 bytes, and the shorter text goes into the same buffer.
    s.assignRepeat('b', 3);
    EXPECT_EQ(str(s), "bbb");
    EXPECT_EQ(s.capacity(), 33);
    // A char is stored as a character, not written out as its number 99.
    s = 'c';
    EXPECT_EQ(str(s), "c");
}

TEST(StringNumbers, DecimalTexts)
{
    // The limits of long are spelled out as 64-bit values; where long has 32 bits these texts
    // would not match.
    const struct {
        String value;
        const char* text;
    } cases[] = {
        {String(-12L), "-12"},
        {String(0L), "0"},
        {String(4294967295UL), "4294967295"},
        {String(LONG_MAX), "9223372036854775807"},
        {String(LONG_MIN), "-9223372036854775808"},
        {String(ULONG_MAX), "18446744073709551615"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.value.text(), c.text);
}

TEST(StringNumbers, AssignmentAndAppendingOfEveryWidth)
{
    String s;
    s = -7;
    EXPECT_STREQ(s.text(), "-7");
    // This value is above INT_MAX; read as a signed 32-bit number it would come out as -1.
    s = 4294967295U;
    EXPECT_STREQ(s.text(), "4294967295");
    // INT_MIN has no positive counterpart in an int, so its digits cannot come from simply
    // changing the sign.
    s = INT_MIN;
    EXPECT_STREQ(s.text(), "-2147483648");
    // 64-bit values keep every digit.
    s = 1099511627776UL;
    EXPECT_STREQ(s.text(), "1099511627776");
    s = -1099511627776L;
    EXPECT_STREQ(s.text(), "-1099511627776");

    s = "n=";
    s += -1;
    // The ':' must be added as a character and not as its number 58, although the numeric
    // overloads stand right beside it.
    s += ':';
    s += 2U;
    s += ':';
    s += 3L;
    s += ':';
    s += 4UL;
    s += ':';
    s += String("5");
    s += ":6";
    EXPECT_STREQ(s.text(), "n=-1:2:3:4:5:6");
}

TEST(StringNumbers, ConversionsOfTheText)
{
    // Integers are read up to the first character that is no digit, so "1e3" is 1 as a whole
    // number but 1000 as a real one, and "12.5" is cut to 12.
    const struct {
        const char* text;
        double real;
        long whole;
    } cases[] = {
        {"12.5", 12.5, 12}, {"-3", -3, -3}, {"  42xyz", 42, 42}, {"abc", 0, 0}, {"", 0, 0}, {"1e3", 1000, 1},
    };
    for (const auto& c : cases) {
        String s(c.text);
        const String& cs = s;
        double d = -1;
        float f = -1;
        // The second variable of each pair takes the result of the const overload, which must
        // agree with the other.
        long l = -1, lc = -1;
        int i = -1, ic = -1;
        // The result is returned as a reference to the caller's own variable.
        EXPECT_EQ(&s.toDouble(d), &d);
        EXPECT_DOUBLE_EQ(d, c.real) << c.text;
        EXPECT_FLOAT_EQ(s.toFloat(f), static_cast<float>(c.real)) << c.text;
        EXPECT_EQ(s.toLong(l), c.whole) << c.text;
        EXPECT_EQ(cs.toLong(lc), c.whole) << c.text;
        EXPECT_EQ(s.toInt(i), c.whole) << c.text;
        EXPECT_EQ(cs.toInt(ic), c.whole) << c.text;
        EXPECT_EQ(l, lc);
        EXPECT_EQ(i, ic);
    }
}

// Integers beyond the type are held to its range (the C functions leave
// them undefined).
TEST(StringConvert, IntegersBeyondTheirTypeAreHeldToItsRange)
{
    // 99999999999 fits a 64-bit long but not an int. Keeping just its lower 32 bits would give
    // 1215752191, where the test wants INT_MAX. The 24-digit texts exceed both types.
    const struct {
        const char* text;
        long whole;
        int small;
    } cases[] = {
        {"99999999999", 99999999999L, INT_MAX},
        {"-99999999999", -99999999999L, INT_MIN},
        {"999999999999999999999999", LONG_MAX, INT_MAX},
        {"-999999999999999999999999", LONG_MIN, INT_MIN},
    };
    for (const auto& c : cases) {
        const String s(c.text);
        long l = 0;
        int i = 0;
        EXPECT_EQ(s.toLong(l), c.whole) << c.text;
        EXPECT_EQ(s.toInt(i), c.small) << c.text;
    }
}

TEST(StringCase, OnlyAsciiLettersChangeInPlace)
{
    // '@' and '[' stand right before 'A' and behind 'Z', as '`' and '{' do around the small
    // letters, so a range wrong by one would show. Bytes above 127 stay as they are.
    const struct {
        const char* text;
        const char* upper;
        const char* lower;
    } cases[] = {
        {"kLAX 12r", "KLAX 12R", "klax 12r"},
        {"@[`{", "@[`{", "@[`{"},
        {"\xe9\xc9\xff", "\xe9\xc9\xff", "\xe9\xc9\xff"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        String s(c.text);
        const char* buffer = s.text();
        EXPECT_EQ(&s.toUpper(), &s);
        EXPECT_STREQ(s.text(), c.upper) << c.text;
        // This works on the text already in upper case, so the "lower" column also holds for texts
        // of mixed case.
        EXPECT_EQ(&s.toLower(), &s);
        EXPECT_STREQ(s.text(), c.lower) << c.text;
        EXPECT_EQ(s.text(), buffer);
    }
}

TEST(StringAccess, AtAndClampedAtStayInsideTheText)
{
    String s("abc");
    const String& cs = s;
    // Indexes are held to 0 to 3 for "abc". Offset 3 is the terminator, so the pointer can be read
    // even for INT_MAX.
    const struct {
        int index;
        int offset;
    } cases[] = {{0, 0}, {2, 2}, {3, 3}, {4, 3}, {INT_MAX, 3}, {-1, 0}, {INT_MIN, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(s.at(c.index), s.text() + c.offset) << c.index;
        EXPECT_EQ(cs.at(c.index), cs.text() + c.offset) << c.index;
        EXPECT_EQ(cs.clampedAt(c.index), cs.text() + c.offset) << c.index;
    }
    EXPECT_EQ(s.firstChar(), 'a');
    EXPECT_EQ(cs.firstChar(), 'a');
    EXPECT_EQ(String("").firstChar(), 0);
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(cs.length(), 3);
    EXPECT_EQ(static_cast<const char*>(cs), cs.text());
}

TEST(StringJoin, OperatorsAndStream)
{
    const String b("def");
    EXPECT_STREQ(("abc" + b).text(), "abcdef");
    EXPECT_STREQ((b + b).text(), "defdef");
    EXPECT_STREQ((b + "!").text(), "def!");
    EXPECT_STREQ(b.text(), "def");

    std::ostringstream out;
    String s("$CQ");
    // The stream writes only up to this zero character, so "hidden" counts towards the length but
    // never reaches the output.
    s.append('\0');
    s.append("hidden");
    out << String("#TM") << ':' << s << "\r\n";
    EXPECT_EQ(out.str(), "#TM:$CQ\r\n");
}

TEST(StringCopy, CopiesOwnTheirBuffers)
{
    String a("shared?");
    String b(a);
    String c;
    c = a;
    EXPECT_NE(a.text(), b.text());
    EXPECT_NE(a.text(), c.text());
    // Upper case is made in place, so a buffer shared with either copy would change that copy too.
    a.toUpper();
    EXPECT_STREQ(b.text(), "shared?");
    EXPECT_STREQ(c.text(), "shared?");
    const String empty;
    const String copy(empty);
    // Copying a String without a buffer gives the copy its own empty one, so the capacity is not
    // copied along.
    EXPECT_EQ(copy.capacity(), 17);
}

} // namespace
