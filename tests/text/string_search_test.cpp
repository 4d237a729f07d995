// String: the program-wide search state of find / findNext, and replaceAll.
#include "text/string.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Exercises a search whose state outlives the call that began it: find sets the object, pattern
// and position, and findNext carries on only for that same object. findAll runs one search to its
// end and returns the positions followed by two -1 entries. Other tests change, shorten or destroy
// Strings between the calls, where kept state could go stale. The last group covers replaceAll,
// which edits its target in place and returns the number of replacements.
std::vector<int> findAll(const String& s, const char* pattern)
{
    // The temporary pattern is destroyed before the first findNext, so the search has to hold its
    // own copy.
    std::vector<int> found{s.find(String(pattern))};
    // One more call than matches shows that the search ends with -1 and stays ended.
    for (int guard = 0; found.back() != -1 && guard < 100; ++guard)
        found.push_back(s.findNext());
    found.push_back(s.findNext());
    return found;
}

TEST(StringFind, MatchesInOrderAndMayOverlap)
{
    // The search goes on one character behind the last match's start, not behind its end: "aa" in
    // "aaaa" is found at 0, 1 and 2. An empty pattern matches at every position and at the end, so
    // "abc" gives 0 to 3.
    const struct {
        const char* text;
        const char* pattern;
        std::vector<int> found;
    } cases[] = {
        {"aaaa", "aa", {0, 1, 2, -1, -1}},
        {"abcabc", "bc", {1, 4, -1, -1}},
        {"abc", "", {0, 1, 2, 3, -1, -1}},
        {"", "", {0, -1, -1}},
        {"abc", "x", {-1, -1}},
        {"abc", "abcd", {-1, -1}},
        {"KLAX KLAX", "kl", {-1, -1}},
        {"KLAX KLAX", "KLAX", {0, 5, -1, -1}},
        {"x\xe9x\xe9", "\xe9", {1, 3, -1, -1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findAll(String(c.text), c.pattern), c.found) << c.text << " / " << c.pattern;
}

TEST(StringFind, FindNextOnAnotherObjectFindsNothingAndLeavesTheSearch)
{
    // Both objects hold the same text, so only the object's identity can tell their searches
    // apart.
    const String a("abab"), b("abab");
    EXPECT_EQ(a.find(String("ab")), 0);
    EXPECT_EQ(b.findNext(), -1);
    EXPECT_EQ(a.findNext(), 2);
    EXPECT_EQ(b.findNext(), -1);
    EXPECT_EQ(a.findNext(), -1);

    // A new find moves the search to its object.
    EXPECT_EQ(b.find(String("b")), 1);
    EXPECT_EQ(a.findNext(), -1);
    EXPECT_EQ(b.findNext(), 3);
}

TEST(StringFind, TextShortenedBelowTheLastMatchEndsTheSearch)
{
    String s("xxabxxab");
    EXPECT_EQ(s.find(String("ab")), 2);
    s.keepLeft(2);
    EXPECT_EQ(s.findNext(), -1);
    // The search was cleared, not merely skipped.
    s = "xxabxxab";
    // The text again has a match at 6, but the earlier findNext already ended the search.
    EXPECT_EQ(s.findNext(), -1);

    EXPECT_EQ(s.find(String("ab")), 2);
    // A count of 0 removes everything from index 2 on, leaving "xx" as keepLeft(2) did.
    s.remove(2, 0);
    EXPECT_EQ(s.findNext(), -1);
}

TEST(StringFind, FailedFindClearsTheSearch)
{
    const String s("abab");
    EXPECT_EQ(s.find(String("a")), 0);
    EXPECT_EQ(s.find(String("zz")), -1);
    // Had the search for "a" survived the failed find, this would return 2.
    EXPECT_EQ(s.findNext(), -1);
}

TEST(StringFind, PatternIsCopiedFromItsObject)
{
    const String s("-ab-ab-");
    {
        String pattern("ab");
        EXPECT_EQ(s.find(pattern), 1);
        // A search that still looked at this object would now find "-" at 3 instead of "ab" at 4.
        pattern = "-";
    }
    EXPECT_EQ(s.findNext(), 4);
    EXPECT_EQ(s.findNext(), -1);
}

TEST(StringFind, ObjectDestroyedDoesNotPassItsSearchToAnotherAtTheSameAddress)
{
    std::aligned_storage_t<sizeof(String), alignof(String)> storage;
    String* first = new (&storage) String("aaaa");
    EXPECT_EQ(first->find(String("a")), 0);
    first->~String();
    String* second = new (&storage) String("aaaa");
    // The test proves something only if both objects really share one address. A search left over
    // from the first would then return 1 below.
    ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
    EXPECT_EQ(second->findNext(), -1);
    second->~String();
}

struct ReplaceCase {
    const char* target;
    const char* pattern;
    const char* with;
    // Zero or a negative number means no limit, as the rows with 0 and -5 show.
    int max;
    const char* after;
    int count;
};

TEST(StringReplaceAll, ScansOnBehindTheInsertedText)
{
    // Inserted text is not searched again, so "a" to "aa" ends after two replacements. Matches do
    // not overlap here, unlike in find: "aaa" with "aa" to "x" gives "xa".
    const ReplaceCase cases[] = {
        {"aa", "a", "aa", 32767, "aaaa", 2},   {"ab", "abc", "x", 32767, "ab", 0},
        {"", "a", "b", 32767, "", 0},          {"abab", "ab", "x", 32767, "xx", 2},
        {"aaa", "aa", "x", 32767, "xa", 1},    {"abc", "abc", "", 32767, "", 1},
        {"a.b.c", ".", "", 32767, "abc", 2},   {"a.b.c", ".", "::", 1, "a::b.c", 1},
        {"a.b.c", ".", "::", 0, "a::b::c", 2}, {"a.b.c", ".", "::", -5, "a::b::c", 2},
        {"xaax", "a", "aa", 2, "xaaaax", 2},   {"KSFO 12KT", "KT", " knots", 32767, "KSFO 12 knots", 1},
        {"abc", "B", "x", 32767, "abc", 0},
    };
    for (const auto& c : cases) {
        String target(c.target);
        EXPECT_EQ(replaceAll(String(c.pattern), String(c.with), target, c.max), c.count)
            << c.target << " / " << c.pattern << " / " << c.with;
        EXPECT_STREQ(target.text(), c.after) << c.target << " / " << c.pattern << " / " << c.with;
    }
}

TEST(StringReplaceAll, EmptyPatternReplacesNothing)
{
    for (const char* with : {"", "x"}) {
        String target("abc");
        // find matches an empty pattern everywhere, but replaceAll returns 0 for it, even with the
        // limit lifted by a max of 0.
        EXPECT_EQ(replaceAll(String(""), String(with), target, 0), 0);
        EXPECT_STREQ(target.text(), "abc");
        String noBuffer;
        EXPECT_EQ(replaceAll(String(), String(with), noBuffer, 32767), 0);
    }
}

TEST(StringReplaceAll, GrowsAndShrinksAcrossBuffers)
{
    String target(std::string(100, 'a').c_str());
    EXPECT_EQ(replaceAll(String("a"), String("bb"), target, 32767), 100);
    EXPECT_EQ(std::string(target.text()), std::string(200, 'b'));
    EXPECT_EQ(replaceAll(String("bb"), String(""), target, 32767), 100);
    EXPECT_STREQ(target.text(), "");
    // 200 characters took 201 bytes, and emptying the text keeps that buffer.
    EXPECT_EQ(target.capacity(), 201);
}

TEST(StringReplaceAll, TargetMayAlsoBeThePatternOrTheReplacement)
{
    String s("abc");
    EXPECT_EQ(replaceAll(s, s, s, 32767), 1);
    EXPECT_STREQ(s.text(), "abc");

    s = "abcb";
    // Both matches must insert the text as it was before the call: "a" + "abcb" + "c" + "abcb".
    EXPECT_EQ(replaceAll(String("b"), s, s, 32767), 2);
    EXPECT_STREQ(s.text(), "aabcbcabcb");

    s = "abc";
    EXPECT_EQ(replaceAll(s, String("X"), s, 32767), 1);
    EXPECT_STREQ(s.text(), "X");
}

} // namespace
