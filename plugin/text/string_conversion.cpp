// String's numbers and case: decimal and real-number texts, the
// program-wide real-number format, reading numbers back, upper and lower
// case.
#include "text/string.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/host_thread.h"

namespace {

// atol's reading (blanks, a sign, digits up to the first other character,
// none: 0), with a value beyond long held to it, where atol is undefined.
long decimalPrefix(const char* text)
{
    return std::strtol(text, nullptr, 10);
}

// The format, like the search state, belongs to the host's thread alone.
String& realFormat()
{
    CORVANE_ASSERT_HOST_THREAD();
    static String format("%0.4f");
    return format;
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

void String::setRealFormat(const char* format)
{
    if (format && *format && isRealFormat(format))
        realFormat().assign(format);
}
