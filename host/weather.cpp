// The host's weather: set from a METAR file the plug-in writes, and the
// table of winds aloft.
#include "host/host_helpers.h"
#include "host/host_ops.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

// A METAR file is two short lines; anything much larger is not one.
constexpr std::size_t kMaxMetarFile = 64 * 1024;

// The whole file, if it is a regular file of sensible size.
bool readMetarFile(const std::string& path, std::string& text, std::string& error)
{
    // With O_NONBLOCK, opening a named pipe that has no writer returns at once instead of waiting,
    // so the type check below gets its turn. O_CLOEXEC keeps the descriptor out of programs
    // started by exec.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    // This asks the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced in between.
    bool ok =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxMetarFile;
    if (!ok)
        error = "not a METAR file (not a regular file, or larger than 64 KiB)";
    char buffer[4096];
    // The size is tested again while reading because a file can grow after fstat; the text ends at
    // most one buffer past the limit.
    while (ok && text.size() <= kMaxMetarFile) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            ok = false;
        }
        // End of file and a failed read both leave the loop here, and only the failure has cleared
        // ok. The descriptor is closed either way.
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

int toInt(const std::string& s)
{
    return s.empty() ? 0 : std::atoi(s.c_str());
}

int temperatureOf(const std::string& s)
{
    // "M" means minus: "M05" gives -5 and "05" gives 5.
    return s[0] == 'M' ? -toInt(s.substr(1)) : toInt(s);
}

// The weather a report sets: every group that is not read leaves the
// standard value. Groups after "RMK" are remarks and do not count.
bool decodeMetar(const std::string& report, HostWeather& w, std::string& error)
{
    static const std::regex station("^[A-Z0-9]{3,5}$");
    static const std::regex time("^\\d{6}Z$");
    static const std::regex wind("^(\\d{3}|VRB)(\\d{2,3})(G(\\d{2,3}))?(KT|MPS|KMH)$");
    static const std::regex windSector("^\\d{3}V\\d{3}$");
    static const std::regex metres("^(\\d{4})(NDV)?$");
    static const std::regex miles("^(\\d+)(/(\\d+))?SM$");
    static const std::regex cloud("^(FEW|SCT|BKN|OVC|VV)(\\d{3})(CB|TCU)?$");
    static const std::regex temperature("^(M?\\d{2})/(M?\\d{2})?$");
    static const std::regex inches("^A(\\d{4})$");
    static const std::regex hectopascals("^Q(\\d{4})$");

    std::istringstream words(report);
    std::vector<std::string> groups;
    for (std::string g; words >> g;)
        groups.push_back(g);
    std::size_t i = 0;
    if (i < groups.size() && (groups[i] == "METAR" || groups[i] == "SPECI"))
        ++i;
    if (i >= groups.size() || !std::regex_match(groups[i], station)) {
        error = "the report does not begin with a station";
        return false;
    }
    // The reset waits until the station is accepted, so a report refused above leaves w as the
    // caller passed it, and a good one starts from the standard values.
    w = HostWeather{};
    w.station = groups[i++];
    w.report = report;
    std::smatch m;
    for (; i < groups.size() && groups[i] != "RMK"; ++i) {
        const std::string& g = groups[i];
        if (std::regex_match(g, time) || std::regex_match(g, windSector) || g == "AUTO" || g == "COR")
            continue;
        if (std::regex_match(g, m, wind)) {
            // Speeds are stored in knots: "27010MPS" is 10 * 1.943844, rounded to 19.
            const double factor = m[5] == "MPS" ? 1.943844 : m[5] == "KMH" ? 0.5399568 : 1.0;
            w.variableWind = m[1] == "VRB";
            w.windDirection = w.variableWind ? 0 : toInt(m[1]);
            w.windKnots = static_cast<int>(std::lround(toInt(m[2]) * factor));
            // m[3] is the whole gust group with its "G" and m[4] the digits alone; without a gust
            // the value is 0, which weatherText() leaves out.
            w.gustKnots = m[4].matched ? static_cast<int>(std::lround(toInt(m[4]) * factor)) : 0;
        } else if (g == "CAVOK") {
            w.visibilityMetres = 9999;
            w.clouds.clear();
        } else if (std::regex_match(g, m, metres)) {
            w.visibilityMetres = toInt(m[1]);
        } else if (std::regex_match(g, m, miles)) {
            // "1/2SM" gives 1609.344 * 1 / 2, cut to 804 m, and "10SM" is held to 9999. A divisor
            // of 0 is never divided by and gives 0.
            const int whole = toInt(m[1]), divisor = m[3].matched ? toInt(m[3]) : 1;
            w.visibilityMetres =
                divisor > 0 ? std::min(9999, static_cast<int>(1609.344 * whole / divisor)) : 0;
        } else if (std::regex_match(g, m, cloud)) {
            // The height is in hundreds of feet: "BKN025CB" becomes BKN at 2500 ft, and the cloud
            // type after it is dropped.
            w.clouds.push_back({m[1], toInt(m[2]) * 100});
        } else if (g == "SKC" || g == "CLR" || g == "NSC" || g == "NCD") {
            w.clouds.clear();
        } else if (std::regex_match(g, m, temperature)) {
            w.temperature = temperatureOf(m[1]);
            // The second half may be missing, as in "15/"; the dew point is then taken as equal to
            // the temperature.
            w.dewPoint = m[2].matched ? temperatureOf(m[2]) : w.temperature;
        } else if (std::regex_match(g, m, inches)) {
            w.altimeterInHg = toInt(m[1]) / 100.0;
        } else if (std::regex_match(g, m, hectopascals)) {
            // Rounding to hundredths gives the same precision as an "A" group: Q1013 is 1013 *
            // 2.953 = 2991.389, so 29.91.
            w.altimeterInHg = std::round(toInt(m[1]) * 2.953) / 100.0;
        }
    }
    return true;
}

// The report of a METAR file: a date line "YYYY/MM/DD HH:MM", then the
// report on the next line.
bool reportOf(const std::string& text, std::string& report, std::string& error)
{
    static const std::regex date("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}$");
    std::istringstream lines(text);
    std::string first;
    std::getline(lines, first);
    if (!first.empty() && first.back() == '\r')
        first.pop_back();
    if (!std::regex_match(first, date)) {
        error = "the first line is not a date (YYYY/MM/DD HH:MM)";
        return false;
    }
    // With no second line, getline may leave report untouched, so the caller has to pass it in
    // empty for the check below to work.
    std::getline(lines, report);
    while (!report.empty() && (report.back() == '\r' || report.back() == ' '))
        report.pop_back();
    if (report.empty()) {
        error = "no report after the date line";
        return false;
    }
    return true;
}

} // namespace

std::string weatherText(const HostWeather& w)
{
    std::ostringstream s;
    // decodeMetar() never accepts a report without a station, so an empty one means that no report
    // has been decoded into w.
    s << (w.station.empty() ? "standard" : w.station) << " wind ";
    if (w.windKnots == 0)
        s << "calm";
    else {
        if (w.variableWind)
            s << "variable";
        else
            s << w.windDirection;
        s << " at " << w.windKnots << " kt";
        if (w.gustKnots)
            s << " gusting " << w.gustKnots << " kt";
    }
    s << ", visibility " << w.visibilityMetres << " m, clouds";
    if (w.clouds.empty())
        s << " none";
    for (const auto& c : w.clouds)
        s << " " << c.cover << " " << c.baseFeet << " ft";
    char altimeter[16];
    std::snprintf(altimeter, sizeof altimeter, "%.2f", w.altimeterInHg);
    s << ", temperature " << w.temperature << " C, dew point " << w.dewPoint << " C, altimeter " << altimeter
      << " inHg";
    return s.str();
}

int windLayerFloorFeet(int layer)
{
    // Layer 0 starts at 3000 ft, layer 1 at 6000 and so on in steps of 3000; the last layer leaves
    // the pattern and starts at 60000.
    return layer < kWindLayerCount - 1 ? 3000 + 3000 * layer : 60000;
}

std::string windsText(const WindLayerTable& winds)
{
    std::string s;
    for (int k = 0; k < kWindLayerCount; ++k) {
        const WindLayer& l = winds.layer[k];
        const int lower = windLayerFloorFeet(k);
        // One layer reads floor:direction/speed/gust/turbulence, for example "3000:270/15/0/0",
        // with a blank between layers.
        s += (k ? " " : "") + std::to_string(lower) + ":" + std::to_string(l.direction) + "/" +
             std::to_string(l.speed) + "/" + std::to_string(l.gust) + "/" + std::to_string(l.turbulence);
    }
    return s;
}

int opLoadMetarFile(const char* path)
{
    StandInHost::Impl* d = currentState();
    if (!d || !path)
        return 0;
    std::string text, report, error;
    HostWeather w;
    // The first step that fails sets error and skips the rest. The result goes into a local w, so
    // a bad file leaves the host's current weather in place.
    if (!readMetarFile(path, text, error) || !reportOf(text, report, error) ||
        !decodeMetar(report, w, error)) {
        d->print("host: METAR file " + std::string(path) + " not loaded: " + error);
        return 0;
    }
    // The lock is taken only now, so no other thread waits for it while the file is read and
    // decoded.
    Lock lock(d->mutex);
    d->weather = w;
    d->print("weather: " + weatherText(w));
    return 1;
}

void opGetWindLayers(WindLayerTable* table)
{
    StandInHost::Impl* d = currentState();
    if (!d || !table)
        return;
    // The whole table is copied under the lock, so the caller cannot get a mix of two settings.
    Lock lock(d->mutex);
    *table = d->winds;
}

void opSetWindLayers(const WindLayerTable* table)
{
    StandInHost::Impl* d = currentState();
    if (!d || !table)
        return;
    Lock lock(d->mutex);
    // The table is stored and printed under one lock, so the line printed shows the winds just
    // set.
    d->winds = *table;
    d->print("winds: " + windsText(d->winds));
}

HostWeather StandInHost::weather() const
{
    Lock lock(impl_->mutex);
    return impl_->weather;
}

WindLayerTable StandInHost::windLayers() const
{
    Lock lock(impl_->mutex);
    return impl_->winds;
}

} // namespace host
