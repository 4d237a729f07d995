// String's searching: find and findNext with their program-wide state, and
// replaceAll.
#include "text/string.h"

#include <cstring>

#include "core/host_thread.h"
#include "text/search_state.h"

namespace {

// Search state of find / findNext. Plain values, so that a String destroyed
// at unload can still clear them safely.
const String* g_searched = nullptr;
int g_lastMatch = -1;

// The pattern, like the real-number format, belongs to the host's thread
// alone.
String& searchPattern()
{
    CORVANE_ASSERT_HOST_THREAD();
    static String pattern;
    return pattern;
}

void clearSearch()
{
    g_searched = nullptr;
    g_lastMatch = -1;
}

} // namespace

void text_detail::ForgetSearchOf(const String* searched)
{
    if (g_searched == searched)
        clearSearch();
}

int String::find(const String& pattern) const
{
    const char* haystack = text();
    const char* hit = std::strstr(haystack, pattern.text());
    if (!hit) {
        clearSearch();
        return -1;
    }
    searchPattern().assign(pattern);
    g_searched = this;
    g_lastMatch = static_cast<int>(hit - haystack);
    return g_lastMatch;
}

int String::findNext() const
{
    if (g_searched != this)
        return -1;
    if (g_lastMatch < 0 || g_lastMatch >= length_) {
        clearSearch();
        return -1;
    }
    // length_ > 0 here, so there is a buffer and text_[length_] ends the scan.
    const char* hit = std::strstr(text_ + g_lastMatch + 1, searchPattern().text());
    if (!hit) {
        clearSearch();
        return -1;
    }
    g_lastMatch = static_cast<int>(hit - text_);
    return g_lastMatch;
}

int replaceAll(const String& pattern, const String& with, String& target, int max)
{
    // Pattern or replacement may be the target itself; they are read as they
    // were before the first change.
    const String* find = &pattern;
    const String* put = &with;
    String patternCopy, withCopy;
    if (&pattern == &target) {
        patternCopy.assign(pattern);
        find = &patternCopy;
    }
    if (&with == &target) {
        withCopy.assign(with);
        put = &withCopy;
    }
    const int patternLength = find->length();
    // An empty pattern would match everywhere and never move the scan on.
    if (patternLength == 0)
        return 0;
    int count = 0;
    long long i = 0;
    while (i <= target.length() - patternLength) {
        if (std::memcmp(target.text() + i, find->text(), patternLength) == 0) {
            target.replace(static_cast<int>(i), patternLength, *put);
            ++count;
            if (count == max)
                break;
            i += put->length();
        } else {
            ++i;
        }
    }
    return count;
}
