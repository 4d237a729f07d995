/*
 * Asks for weather and reacts to the answers. Requests go to the server or, through a fetch
 * thread, to the web service; reports come back through handleAR or ApplyReadyWebMetar and are
 * handed to ApplyMetar. When a station has no usable report, the search in weather() supplies the
 * next one. The requested station must be set before that search is made, because the search
 * excludes it. The stations last asked for are remembered so that a refusal can be matched to its
 * request.
 */
#include "weather/weather.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "core/console.h"
#include "core/settings.h"
#include "net/fields.h"
#include "net/service_packets.h"
#include "net/session.h"
#include "traffic/own_aircraft.h"
#include "weather/metar.h"
#include "weather/weather_state.h"

namespace {

void copyStation(char (&into)[12], const char* station)
{
    // A longer name is cut to 11 characters and the result is always terminated.
    std::snprintf(into, sizeof into, "%s", station);
}

host::Position userPosition()
{
    host::ObjectRef user{};
    HostGetUserObject(&user);
    host::Position position{};
    HostGetObjectPosition(&user, &position);
    return position;
}

// Looks up the nearest airport and makes it the requested station.
const char* findNearestAirport(const host::Position& position)
{
    WeatherState& state = weather();
    const host::Position from = position;
    HostFindNearestAirport(&from, &state.nearestAirport);
    // Terminated by force, because the identifier is used as a C string from here on. The returned
    // pointer leads into the shared state and its text changes with the next look-up.
    state.nearestAirport.identifier[sizeof state.nearestAirport.identifier - 1] = '\0';
    copyStation(state.requestedMetarStation, state.nearestAirport.identifier);
    return state.nearestAirport.identifier;
}

// The search's next station of 4 characters, the search made first when
// none exists; null when it is exhausted.
const char* nextSearchStation()
{
    WeatherState& state = weather();
    if (!state.search) {
        try {
            // The requested station is excluded because the search is for a substitute for it. The
            // starting position is fixed here, so later steps measure from where the pilot was
            // now. Running out of memory looks to the caller like an exhausted search.
            state.search = std::make_unique<StationSearch>(userPosition(), state.requestedMetarStation);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return state.search->NextReportingStation();
}

void startWebFetch(const char* station)
{
    char service[kMetarHostSize] = "";
    ReadSettingString(kMetarHostKey, service, sizeof service);
    if (service[0] == '\0') {
        ConsolePrint("No METAR web service: the setting MetarHost of section Corvane is empty");
        return;
    }
    try {
        weather().fetches.Start(service, station);
    } catch (...) {
        ConsolePrint("****> FetchMetarFromWeb - Corvane: Exception caught.");
    }
}

} // namespace

void DeleteStationSearch()
{
    weather().search.reset();
}

void RequestNearestServerWeather()
{
    RequestServerWeather(true, nullptr);
}

void RequestServerWeather(bool metar, const char* station)
{
    if (!ServerSessionConnected())
        return;
    // This look-up also makes the nearest airport the requested station, for a winds request as
    // well.
    if (station == nullptr)
        station = findNearestAirport(ownAircraft().hostPosition);
    PacketRecord packet;
    if (metar)
        packet.setText("$AX")
            .addField(pilot().callsign)
            .addField("SERVER")
            .addField("METAR")
            .addField(station);
    else
        packet.setText("#WX").addField(pilot().callsign).addField("SERVER").addField(station);
    // Copied first: the station may be the search's, which a later step
    // replaces.
    char asked[12];
    copyStation(asked, station);
    // Noted only when the packet was sent, so that NoWeatherProfile compares against requests that
    // really went out.
    if (SendToServer(packet))
        copyStation(metar ? weather().pendingMetarStation : weather().lastWindsStation, asked);
}

void SetRequestedMetarStation(const char* station)
{
    String upper(station);
    upper.toUpper();
    copyStation(weather().requestedMetarStation, upper.text());
    // The old search excluded the previous station and may have moved far outward; the next one
    // must start afresh.
    DeleteStationSearch();
}

void RequestMetarForStation(const char* station)
{
    String upper(station);
    upper.toUpper();
    // Stored before the request, so that a search begun after a poor answer already passes this
    // station over.
    SetRequestedMetarStation(upper.text());
    if (ServerSessionConnected())
        RequestServerWeather(true, upper.text());
    else
        startWebFetch(upper.text());
}

void StartNearestWebMetarFetch()
{
    // The look-up is made here, on the host's thread, so that no fetch
    // thread writes the nearest airport while the host's thread reads it.
    startWebFetch(findNearestAirport(userPosition()));
}

bool ApplyReadyWebMetar()
{
    String report;
    if (!weather().fetches.TakeReady(report))
        return false;
    // Applied on the calling thread, after TakeReady has released its lock. A stale report may
    // start another fetch from here.
    ApplyMetar(report);
    return true;
}

void DeleteMetarFile()
{
    std::remove(MetarFilePath().c_str());
}

bool handleAR(const PacketRecord& packet)
{
    // Noted before the report is applied, because a stale one may create a search inside
    // ApplyMetar. Winds would otherwise be asked for a station whose METAR has not arrived.
    const bool searching = static_cast<bool>(weather().search);
    try {
        Fields f(packet.body());
        // The fields must be read in this order; declarators in one declaration are evaluated from
        // left to right.
        const String sender = f.next(), recipient = f.next(), kind = f.next();
        String report = f.next();
        if (isOwnCallsign(recipient)) {
            // The request is answered, so a later refusal is not matched to it.
            weather().pendingMetarStation[0] = '\0';
            if (std::strcmp(kind.text(), "METAR") == 0)
                ApplyMetar(report);
            PlayAttention();
        }
    } catch (...) {
        ConsolePrint("*****> handleAR - Corvane: Exception caught. Notify author.");
    }
    return searching;
}

void RequestWindsAfterMetar(bool searching)
{
    const WeatherState& state = weather();
    // The search is tested again, as it may have been discarded after `searching` was noted.
    RequestServerWeather(false, searching && state.search ? state.search->current() : nullptr);
}

void NoWeatherProfile(const char* station)
{
    WeatherState& state = weather();
    // If KSFO is both pending and the last winds station, a refusal naming KSFO counts as the
    // METAR's and the search goes on. An empty name never counts as a winds refusal.
    const bool forMetar = strcasecmp(station, state.pendingMetarStation) == 0;
    const bool forWinds = station[0] != '\0' && strcasecmp(station, state.lastWindsStation) == 0;
    // The winds request refused: winds and the METAR applied stay as they are.
    if (forWinds && !forMetar)
        return;
    state.pendingMetarStation[0] = '\0';
    TryNextStationOnServer();
}

void TryNextStationOnServer()
{
    // Once the search is exhausted nothing more is asked. Otherwise the request makes this station
    // the pending one, so the next refusal leads back here.
    if (const char* station = nextSearchStation())
        RequestServerWeather(true, station);
}

void TryNextStationOnWeb()
{
    if (const char* station = nextSearchStation()) {
        String upper(station);
        startWebFetch(upper.toUpper().text());
    }
}

void StopWeather()
{
    // Waits for the fetch threads to end before the search is dropped.
    weather().fetches.StopAll();
    DeleteStationSearch();
}

int WebFetchesRunning()
{
    return weather().fetches.Running();
}
