/*
 * Turns a received METAR into the host's weather. Server replies and finished web fetches both
 * arrive at ApplyMetar, which checks the day, has the report rewritten, saves it to a file and
 * asks the host to load that file. A stale report goes no further and sets off a web fetch for the
 * next station, whose answer comes back here later.
 */
#include "weather/metar.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/console.h"
#include "core/host.h"
#include "weather/metar_filter.h"
#include "weather/weather.h"
#include "weather/weather_state.h"

namespace {

constexpr const char* kMetarFile = "/METAR/CVMetarTemp.txt";

bool writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take only part of the data, so each round goes on from what is already
        // written: if 120 of 300 bytes were taken, the next call offers the 180 from offset 120.
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the file under a temporary name and renames it over the old one,
// so that the host never reads half a report and a failed write leaves the
// previous file as it was. On failure `why` holds the system's reason.
bool writeMetarFile(const std::string& path, const std::string& content, std::string& why)
{
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the old file in a single step.
    const std::string part = path + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    const bool written = writeAll(fd, content);
    // errno is saved before close, which may change it. An error reported by close counts as well,
    // but does not hide an earlier one.
    int error = written ? 0 : errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(part.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        why = std::strerror(error);
        std::remove(part.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string MetarFilePath()
{
    char folder[PATH_MAX];
    // If the current folder cannot be found, the path becomes relative to it, starting with ".".
    if (getcwd(folder, sizeof folder) == nullptr)
        return std::string(".") + kMetarFile;
    return std::string(folder) + kMetarFile;
}

void ApplyMetar(String& report)
{
    const std::time_t now = std::time(nullptr);
    // The day in a METAR is a UTC day, so the comparison needs UTC and not local time.
    std::tm utc{};
    gmtime_r(&now, &utc);
    if (MetarIsStale(report, utc.tm_mday)) {
        TryNextStationOnWeb();
        return;
    }
    WeatherState& state = weather();
    // A search in progress means the report may come from a substitute station, so the pilot is
    // told which one and how far away it is.
    if (state.search) {
        char line[260];
        std::snprintf(line, sizeof line, "METAR of %.4s will be used for %s (%.0f NM)", report.text(),
                      state.requestedMetarStation, static_cast<double>(state.search->lastDistance()));
        ConsolePrint(line);
        PlayAttention();
    }
    const host::Airport& nearest = state.nearestAirport;
    const std::string nearestStation(nearest.identifier,
                                     strnlen(nearest.identifier, sizeof nearest.identifier));
    // The nearest airport's elevation goes along with its identifier, because the filter applies
    // it only to that airport's own report.
    FilterMetar(report, nearestStation.c_str(), nearest.elevation);
    char date[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(date, sizeof date, "%04d/%02d/%02d %02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min);
    const std::string path = MetarFilePath();
    std::string why;
    // The file holds the UTC date and time, then the report, then an empty line. If writing fails
    // the host is not asked to load anything.
    if (!writeMetarFile(path, std::string(date) + "\r\n" + report.text() + "\r\n\r\n", why)) {
        ConsolePrint(
            ("Cannot write the METAR file " + path + " (" + why + "): the weather stays as it was").c_str());
        return;
    }
    HostLoadMetarFile(path.c_str());
    ConsolePrint("======> Local Metar updated");
    ConsolePrint(("Filter METAR : " + report).text());
}
