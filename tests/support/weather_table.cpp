/*
 * Keeps weather texts by station and hands them out on request, filled by setter calls, from a
 * text file or with a built-in demo set. Stations are upper-cased both when stored and when looked
 * up, so case does not matter, and a second entry for a station replaces the first. Reports may
 * carry a time placeholder that is filled in at each lookup, while winds are returned as stored.
 */
#include "support/weather_table.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane_test {

static std::string upper(std::string text)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void WeatherTable::setReport(const std::string& station, const std::string& report)
{
    reports_[upper(station)] = report;
}

void WeatherTable::setWinds(const std::string& station, const std::string& winds)
{
    winds_[upper(station)] = winds;
}

// Works on a copy, so the stored report keeps its placeholder and every call stamps the time it is
// given. Only the first "DDHHMMZ" is replaced: on day 5 at 09:07 UTC it becomes "050907Z". A
// report without it is returned unchanged.
std::optional<std::string> WeatherTable::report(const std::string& station, std::time_t now) const
{
    const auto found = reports_.find(upper(station));
    if (found == reports_.end())
        return std::nullopt;
    std::string text = found->second;
    const std::string::size_type at = text.find("DDHHMMZ");
    if (at != std::string::npos) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%02d%02d%02dZ", utc.tm_mday, utc.tm_hour, utc.tm_min);
        text.replace(at, 7, stamp);
    }
    return text;
}

std::optional<std::string> WeatherTable::winds(const std::string& station) const
{
    auto found = winds_.find(upper(station));
    // "*" stands in for a station without winds of its own; reports have no such fallback.
    if (found == winds_.end())
        found = winds_.find("*");
    if (found == winds_.end())
        return std::nullopt;
    return found->second;
}

WeatherTable WeatherTable::fromFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the weather table " + path);
    WeatherTable table;
    std::string line;
    // Blank and comment lines count too, so the number in an error matches the file.
    for (int number = 1; std::getline(in, line); ++number) {
        // getline removes only the LF; a CR left by a CR LF file would end up in the report.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#')
            continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // Tested before the ':' check, since wind groups are themselves joined by ':'. They are
        // read as one word, so they cannot contain spaces.
        if (first == "WINDS") {
            std::string station, groups;
            if (!(words >> station >> groups))
                throw std::runtime_error(where + "a WINDS line needs a station and its groups");
            table.setWinds(station, groups);
            continue;
        }
        if (line.find(':') != std::string::npos)
            throw std::runtime_error(where + "a report cannot hold ':'");
        // The station stays in the report as its first word; only the indentation before it is
        // cut.
        table.setReport(first, line.substr(line.find(first)));
    }
    return table;
}

// The "*" entry gives every station winds, but only the stations listed have a report.
WeatherTable WeatherTable::demo()
{
    WeatherTable table;
    table.setReport("LFPG", "LFPG DDHHMMZ 26008KT 9999 FEW030 SCT045 17/09 Q1018 NOSIG");
    table.setReport("LFPB", "LFPB DDHHMMZ 25007KT 9999 FEW032 17/09 Q1018 NOSIG");
    table.setReport("LFPO", "LFPO DDHHMMZ 25009KT CAVOK 18/08 Q1018 NOSIG");
    table.setReport("LFOB", "LFOB DDHHMMZ 27010KT 9999 SCT035 16/09 Q1017 NOSIG");
    table.setReport("KSFO", "KSFO DDHHMMZ 29012KT 10SM FEW012 SCT200 16/10 A3001");
    table.setReport("KOAK", "KOAK DDHHMMZ 28010KT 10SM FEW015 16/09 A3001");
    table.setReport("KSJC", "KSJC DDHHMMZ 31008KT 10SM SKC 19/08 A3000");
    // Upper, lower, then the three values of the host's wind layers and one
    // more that is not used: four groups from the ground to the cruise levels.
    table.setWinds("*", "6000:0:260:12:10:0:12000:6000:270:22:0:0:24000:12000:280:38:-15:0:60000:24000:"
                        "280:65:-45:0");
    return table;
}

} // namespace corvane_test
