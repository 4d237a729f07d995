#include "text/string.h"

#include "core/host_thread.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

namespace {

// atol's reading (blanks, a sign, digits up to the first other character,
// none: 0), with a value beyond long held to it, where atol is undefined.
long decimalPrefix(const char* text)
{
    return std::strtol(text, nullptr, 10);
}

// What a String without a buffer reads as.
const char kNoText[1] = "";

// Search state of find / findNext. Plain values, so that a String destroyed
// at unload can still clear them safely.
const String* g_searched = nullptr;
int g_lastMatch = -1;

// Both program-wide values belong to the host's thread alone.
String& searchPattern()
{
    CORVANE_ASSERT_HOST_THREAD();
    static String pattern;
    return pattern;
}

String& realFormat()
{
    CORVANE_ASSERT_HOST_THREAD();
    static String format("%0.4f");
    return format;
}

void clearSearch()
{
    g_searched = nullptr;
    g_lastMatch = -1;
}

int nonNegative(int n)
{
    return n < 0 ? 0 : n;
}

// Length of a C text, null read as empty.
int textLength(const char* s)
{
    if (!s)
        return 0;
    const size_t n = std::strlen(s);
    if (n > static_cast<size_t>(INT_MAX / 2))
        throw std::bad_alloc();
    return static_cast<int>(n);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True for a format with exactly one conversion of a double and nothing that
// would read another argument; width and precision are held to two digits
// so that no conversion runs away with padding.
bool isRealFormat(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        int digits = 0;
        for (; isDigit(*p); ++p)
            ++digits;
        if (digits > 2)
            return false;
        if (*p == '.') {
            ++p;
            digits = 0;
            for (; isDigit(*p); ++p)
                ++digits;
            if (digits > 2)
                return false;
        }
        if (*p == 'l')
            ++p;
        if (!*p || !std::strchr("fFeEgGaA", *p))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

} // namespace

String::String() = default;

String::String(char c, int count)
{
    assignRepeat(c, count);
}

String::String(const char* s)
{
    assign(s);
}

String::String(const char* s, int start, int count)
{
    assignSub(s, start, count);
}

String::String(const String& s)
{
    assign(s);
}

String::String(const String& s, int start, int count)
{
    assignSub(s, start, count);
}

String::String(long v)
{
    assignNumber(v);
}

String::String(unsigned long v)
{
    assignNumber(v);
}

String::String(float v, const char* format)
{
    assignReal(static_cast<double>(v), format);
}

String::String(double v, const char* format)
{
    assignReal(v, format);
}

String::~String()
{
    // A later object at the same address must not continue this one's search.
    if (g_searched == this)
        clearSearch();
    delete[] text_;
}

int String::capacityFor(long long n)
{
    if (n > INT_MAX / 2)
        throw std::bad_alloc();
    long long capacity = kFirstSize;
    if (n > capacity)
        capacity += (n - capacity + kGrowStep - 1) / kGrowStep * kGrowStep;
    return static_cast<int>(capacity + 1);
}

void String::install(char* buffer, int capacity)
{
    delete[] text_;
    text_ = buffer;
    capacity_ = capacity;
}

void String::ensureBuffer()
{
    if (!text_)
        assignChars(kNoText, 0);
}

void String::assignChars(const char* src, int count)
{
    if (count < capacity_) {
        if (count > 0)
            std::memmove(text_, src, count);
    } else {
        const int capacity = capacityFor(count);
        char* buffer = new char[capacity];
        if (count > 0)
            std::memcpy(buffer, src, count);
        install(buffer, capacity);
    }
    length_ = count;
    text_[count] = 0;
}

void String::appendChars(const char* src, long long count)
{
    const long long newLength = length_ + count;
    if (newLength < capacity_) {
        if (count > 0)
            std::memmove(text_ + length_, src, count);
    } else {
        // The old buffer is released only after copying, so src may lie in it.
        const int capacity = capacityFor(newLength);
        char* buffer = new char[capacity];
        if (length_ > 0)
            std::memcpy(buffer, text_, length_);
        if (count > 0)
            std::memcpy(buffer + length_, src, count);
        install(buffer, capacity);
    }
    length_ = static_cast<int>(newLength);
    text_[length_] = 0;
}

void String::reset()
{
    install(nullptr, 0);
    length_ = 0;
}

void String::assignSubChars(const char* src, int sourceLength, int start, int count)
{
    if (start > sourceLength)
        return;
    start = nonNegative(start);
    count = nonNegative(count);
    const int available = sourceLength - start;
    assignChars(src + start, count < available ? count : available);
}

void String::assignSub(const String& s, int start, int count)
{
    assignSubChars(s.text(), s.length_, start, count);
}

void String::assign(const String& s)
{
    assignChars(s.text_ ? s.text_ : kNoText, s.length_);
}

void String::assignSub(const char* s, int start, int count)
{
    assignSubChars(s ? s : kNoText, textLength(s), start, count);
}

void String::assign(const char* s)
{
    assignChars(s ? s : kNoText, textLength(s));
}

void String::assignRepeat(char c, int count)
{
    count = nonNegative(count);
    if (count >= capacity_) {
        // Nothing of the old text is kept, so its buffer goes first.
        reset();
        const int capacity = capacityFor(count);
        install(new char[capacity], capacity);
    }
    std::memset(text_, c, count);
    length_ = count;
    text_[count] = 0;
}

void String::append(const String& s)
{
    appendChars(s.text_, s.length_);
}

void String::append(const char* s)
{
    appendChars(s, textLength(s));
}

void String::append(char c)
{
    appendChars(&c, 1);
}

int String::reserveFor(int n)
{
    const int capacity = capacityFor(n < 0 ? 0 : n);
    if (capacity > capacity_) {
        char* buffer = new char[capacity];
        if (length_ > 0)
            std::memcpy(buffer, text_, length_);
        buffer[length_] = 0;
        install(buffer, capacity);
    }
    return capacity_;
}

void String::assignNumber(long v)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", v);
    assign(digits);
}

void String::assignNumber(unsigned long v)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lu", v);
    assign(digits);
}

void String::assignReal(double v, const char* format)
{
    if (format && *format && std::strcmp(format, realFormat().text()) != 0)
        setRealFormat(format);
    // The bounded print cuts a longer result to 39 characters.
    char result[40];
    if (std::snprintf(result, sizeof result, realFormat().text(), v) < 0)
        result[0] = 0;
    assign(result);
}

char String::firstChar()
{
    return text_ ? text_[0] : 0;
}

char* String::text()
{
    ensureBuffer();
    return text_;
}

char String::firstChar() const
{
    return text_ ? text_[0] : 0;
}

String String::sub(int start, int count) const
{
    return String(text(), start, count);
}

char* String::at(int index)
{
    ensureBuffer();
    return text_ + (index < 0 ? 0 : index > length_ ? length_ : index);
}

const char* String::text() const
{
    return text_ ? text_ : kNoText;
}

const char* String::at(int index) const
{
    return text() + (index < 0 ? 0 : index > length_ ? length_ : index);
}

String::operator const char*() const
{
    return text();
}

int String::length()
{
    return length_;
}

int String::length() const
{
    return length_;
}

String& String::toUpper()
{
    for (int i = 0; i < length_; ++i)
        if (text_[i] >= 'a' && text_[i] <= 'z')
            text_[i] = static_cast<char>(text_[i] - 'a' + 'A');
    return *this;
}

String& String::toLower()
{
    for (int i = 0; i < length_; ++i)
        if (text_[i] >= 'A' && text_[i] <= 'Z')
            text_[i] = static_cast<char>(text_[i] - 'A' + 'a');
    return *this;
}

double DecimalOf(const char* text, std::size_t count)
{
    // from_chars reads what atof reads for a text that starts with a digit,
    // a '.' or a '-' and is in range; blanks, '+', hexadecimal and numbers
    // beyond a double go to atof.
    const char* end = text + count;
    const char first = count > 0 ? text[0] : '\0';
    if ((first >= '0' && first <= '9') || first == '.' || first == '-') {
        double value = 0;
        const auto [stop, error] = std::from_chars(text, end, value);
        if (error == std::errc() && (stop == end || (*stop != 'x' && *stop != 'X')))
            return value;
    }
    char copy[64];
    if (count < sizeof copy) {
        std::memcpy(copy, text, count);
        copy[count] = '\0';
        return std::atof(copy);
    }
    return std::atof(std::string(text, count).c_str());
}

double& String::toDouble(double& out) const
{
    return out = DecimalOf(text(), static_cast<std::size_t>(length_));
}

float& String::toFloat(float& out) const
{
    return out = static_cast<float>(DecimalOf(text(), static_cast<std::size_t>(length_)));
}

long& String::toLong(long& out)
{
    return out = decimalPrefix(text());
}

long& String::toLong(long& out) const
{
    return out = decimalPrefix(text());
}

int& String::toInt(int& out)
{
    return out = static_cast<int>(std::clamp<long>(decimalPrefix(text()), INT_MIN, INT_MAX));
}

int& String::toInt(int& out) const
{
    return out = static_cast<int>(std::clamp<long>(decimalPrefix(text()), INT_MIN, INT_MAX));
}

String& String::operator=(double v)
{
    assignReal(v, "");
    return *this;
}

String& String::operator=(float v)
{
    return *this = static_cast<double>(v);
}

String& String::operator=(unsigned int v)
{
    assignNumber(static_cast<unsigned long>(v));
    return *this;
}

String& String::operator=(int v)
{
    assignNumber(static_cast<long>(v));
    return *this;
}

// Assigned at full width: a 64-bit value is not cut to 32 bits.
String& String::operator=(unsigned long v)
{
    assignNumber(v);
    return *this;
}

String& String::operator=(long v)
{
    assignNumber(v);
    return *this;
}

String& String::operator=(const String& s)
{
    assign(s);
    return *this;
}

String& String::operator=(const char* s)
{
    assign(s);
    return *this;
}

String& String::operator=(char c)
{
    assignRepeat(c, 1);
    return *this;
}

String& String::operator+=(double v)
{
    append(String(v, ""));
    return *this;
}

String& String::operator+=(float v)
{
    return *this += static_cast<double>(v);
}

String& String::operator+=(unsigned long v)
{
    append(String(v));
    return *this;
}

String& String::operator+=(long v)
{
    append(String(v));
    return *this;
}

String& String::operator+=(unsigned int v)
{
    return *this += static_cast<unsigned long>(v);
}

String& String::operator+=(int v)
{
    return *this += static_cast<long>(v);
}

String& String::operator+=(const String& s)
{
    append(s);
    return *this;
}

String& String::operator+=(const char* s)
{
    append(s);
    return *this;
}

String& String::operator+=(char c)
{
    append(c);
    return *this;
}

void String::setRealFormat(const char* format)
{
    if (format && *format && isRealFormat(format))
        realFormat().assign(format);
}

String& String::keepLeft(int count)
{
    assignSub(*this, 0, count);
    return *this;
}

String& String::keepRight(int count)
{
    const long long start = static_cast<long long>(length_) - count;
    if (start <= length_)
        assignSub(*this, start < 0 ? 0 : static_cast<int>(start), count);
    return *this;
}

String& String::keepMid(int start, int count)
{
    assignSub(*this, start, count);
    return *this;
}

String String::mid(int start, int count) const
{
    return String(*this, start, count);
}

String& String::insert(int index, const String& s)
{
    if (index < 0 || index > length_)
        return *this;
    if (&s == this) {
        const String copy(s);
        return insert(index, copy);
    }
    const long long newLength = static_cast<long long>(length_) + s.length_;
    const int tail = length_ - index;
    if (newLength < capacity_) {
        std::memmove(text_ + index + s.length_, text_ + index, tail);
        if (s.length_ > 0)
            std::memcpy(text_ + index, s.text_, s.length_);
    } else {
        const int capacity = capacityFor(newLength);
        char* buffer = new char[capacity];
        if (index > 0)
            std::memcpy(buffer, text_, index);
        if (s.length_ > 0)
            std::memcpy(buffer + index, s.text_, s.length_);
        if (tail > 0)
            std::memcpy(buffer + index + s.length_, text_ + index, tail);
        install(buffer, capacity);
    }
    length_ = static_cast<int>(newLength);
    text_[length_] = 0;
    return *this;
}

String& String::remove(int index, int count)
{
    if (index < 0 || index >= length_ || count < 0)
        return *this;
    const int rest = length_ - index;
    if (count == 0 || count > rest)
        count = rest;
    std::memmove(text_ + index, text_ + index + count, rest - count);
    length_ -= count;
    text_[length_] = 0;
    return *this;
}

String& String::replace(int index, int count, const String& s)
{
    if (&s == this) {
        const String copy(s);
        return replace(index, count, copy);
    }
    remove(index, count);
    return insert(index, s);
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

const char* String::clampedAt(int index) const
{
    return at(index);
}

String operator+(const char* a, const String& b)
{
    String result(a);
    result.append(b);
    return result;
}

String operator+(const String& a, const String& b)
{
    String result(a);
    result.append(b);
    return result;
}

String leftOf(const char* s, int count)
{
    return String(s, 0, count);
}

String rightOf(const char* s, int count)
{
    const int sourceLength = textLength(s);
    const long long start = static_cast<long long>(sourceLength) - count;
    String result;
    if (start <= sourceLength)
        result.assignSub(s, start < 0 ? 0 : static_cast<int>(start), count);
    return result;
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

std::ostream& operator<<(std::ostream& os, const String& s)
{
    return os << s.text();
}
