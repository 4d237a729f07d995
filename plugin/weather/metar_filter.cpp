/*
 * Rewrites the text of a METAR into the form wanted for the host's weather and judges whether a
 * report is from today. FilterMetar works on a std::string copy and stores the result in the
 * report at the end. A group is changed only after allDigits has confirmed its digits.
 */
#include "weather/metar_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool allDigits(const std::string& text, std::size_t at, std::size_t count)
{
    // Checked first, so that the loop never reads beyond a report that breaks off inside a group.
    if (at + count > text.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// The search goes on behind the inserted text, so a replacement is not itself replaced. `from`
// must not be empty, or the loop would not end.
void replaceEvery(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// "Q1013" becomes "A2991": hectopascals to hundredths of an inch.
void rewriteAltimeter(std::string& text)
{
    const std::size_t p = text.find(" Q");
    if (p == std::string::npos || p == 0 || !allDigits(text, p + 2, 4))
        return;
    const std::string group = text.substr(p + 1, 5);
    const int hectopascals = std::atoi(group.c_str() + 1);
    char inches[16];
    // 1013 * 75 = 75975 hundredths of a millimetre of mercury; times 0.03937 this is 2991.14, cut
    // to 2991.
    std::snprintf(inches, sizeof inches, "A%4d", static_cast<int>((hectopascals * 75) * 0.03937007874015748));
    replaceEvery(text, group, inches);
}

// Cloud bases are reported above the station; the host wants them above
// sea level.
void raiseCloudBases(std::string& text, int hundredsBelow)
{
    for (const char* keyword : {"FEW", "SCT", "BKN", "OVC"}) {
        for (std::size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 3)) {
            if (!allDigits(text, at + 3, 3))
                continue;
            const int height = std::atoi(text.substr(at + 3, 3).c_str());
            char raised[16];
            // hundredsBelow is negative for a station above sea level, so subtracting it raises
            // the base: with -14, SCT025 becomes SCT039. The format keeps leading zeros, as in
            // 007.
            std::snprintf(raised, sizeof raised, "%03d", height - hundredsBelow);
            text.replace(at + 3, 3, raised);
        }
    }
}

} // namespace

void FilterMetar(String& report, const char* nearestStation, float elevationFeet)
{
    std::string text = report.text();
    rewriteAltimeter(text);
    const std::string station = text.substr(0, 4);
    const std::size_t remarks = text.find(" RMK ");
    if (remarks != std::string::npos && remarks > 0)
        text.resize(remarks);
    // One space remains, so that the groups on either side stay apart.
    replaceEvery(text, " AUTO ", " ");
    // An elevation of 1430 feet gives -14.3, which the cast cuts to -14.
    if (station == nearestStation)
        raiseCloudBases(text, static_cast<int>(elevationFeet * -0.01));
    report = text.c_str();
}

bool MetarIsStale(const String& report, int utcDay)
{
    if (std::strncmp(report.text(), "No METAR", 8) == 0)
        return true;
    char day[8];
    // Padded to two digits to match the report: day 5 must be compared as "05". In "KSFO 121150Z"
    // the characters at index 5 and 6 are "12".
    std::snprintf(day, sizeof day, "%02d", utcDay);
    return std::strcmp(report.mid(5, 2).text(), day) != 0;
}
