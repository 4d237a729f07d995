// The weather the test servers hand out: a METAR report and a winds text
// for each station.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>

namespace corvane_test {

// Stations are looked up in upper case. A report's group "DDHHMMZ" is
// replaced, when the report is handed out, by the current UTC day, hour and
// minute, so that a table written once always gives reports of today.
//
// Table file, one entry a line ('#' starts a comment line):
//   LFPG DDHHMMZ 24010KT 9999 FEW030 BKN045 18/12 Q1013 NOSIG
//   WINDS LFPG 12000:3000:270:25:-5:0:24000:12000:280:45:-20:0:...
// A report line's first word is its station; "WINDS STATION" (or
// "WINDS *" for every station) is followed by the "#WD" groups.
class WeatherTable {
  public:
    void setReport(const std::string& station, const std::string& report);
    void setWinds(const std::string& station, const std::string& winds);

    // The report for `station` at the time `now`, or none.
    std::optional<std::string> report(const std::string& station, std::time_t now = std::time(nullptr)) const;
    // The "#WD" groups for `station` (or the "*" entry), or none.
    std::optional<std::string> winds(const std::string& station) const;
    bool empty() const { return reports_.empty() && winds_.empty(); }

    // Reads a table file; throws std::runtime_error naming the file and the
    // line that is wrong (a ':' in a report, which would split its packet
    // field, or a "WINDS" line without its groups).
    static WeatherTable fromFile(const std::string& path);
    // Fair weather around the demo's airport and a few stations near it.
    static WeatherTable demo();

  private:
    std::map<std::string, std::string> reports_;
    std::map<std::string, std::string> winds_;
};

} // namespace corvane_test
