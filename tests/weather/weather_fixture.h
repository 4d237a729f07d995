// The plug-in in a stand-in host that works in a folder of the test's own
// (where the METAR file lands), with a test server and a web service on
// loopback addresses of the test's own.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "http_responder.h"
#include "support/net_fixture.h"

namespace corvane_test {

// Today's UTC day of the month, as reports of today carry it.
inline std::string utcDay(int daysLater = 0)
{
    const std::time_t when = std::time(nullptr) + daysLater * 86400;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char day[8];
    std::snprintf(day, sizeof day, "%02d", utc.tm_mday);
    return day;
}

// The report of a station of today (or of another day).
inline std::string reportOf(const std::string& station, int daysLater = 0)
{
    return station + " " + utcDay(daysLater) + "1230Z 24010KT 9999 FEW030 BKN045 18/12 Q1013 NOSIG RMK XYZ";
}
// The same as the host gets it when the station is the nearest one, 392
// feet up (LFPG).
inline std::string rewrittenAtLfpg()
{
    return "LFPG " + utcDay() + "1230Z 24010KT 9999 FEW033 BKN048 18/12 A2991 NOSIG";
}

class WeatherHost : public NetHost {
  protected:
    explicit WeatherHost(Linking linking = Linking::Static) : NetHost(1, linking) {}
    void SetUp() override;

    // Writes the settings, or the airports of the host's world, before load.
    virtual std::string settings() const { return ""; }
    virtual std::string airports() const { return ""; }

    // Frames of one second each, as fast as they go.
    void seconds(int count);
    // The pilot at Paris Charles de Gaulle.
    void atLfpg() { host().setUserPosition(49.0097, 2.5479, 392); }
    std::string metarFile() const;
    std::string webService() const { return OwnLoopbackAddress(1) + ":8080"; }
};

} // namespace corvane_test
