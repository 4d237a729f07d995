// Weather requests: the METAR of the nearest airport from the server or the
// web service, the outward search for a station with a usable report, and
// the winds request. Everything here runs on the host's thread.
#pragma once

#include "net/packet_record.h"
#include "text/string.h"

// The setting naming the METAR web service, "host" or "host:port".
constexpr const char* kMetarHostKey = "MetarHost";
constexpr int kMetarHostSize = 128;

// Discards the current outward station search, if any.
void DeleteStationSearch();
// "$AX" for the nearest airport (automatic request).
void RequestNearestServerWeather();
// Starts the web fetch for the nearest airport on a thread of its own.
void StartNearestWebMetarFetch();
// Hands a finished web fetch to the METAR decoder; returns false when none is ready.
bool ApplyReadyWebMetar();
// Deletes the METAR file of an earlier session, so that it is not taken
// for a fresh one; called when a server connection is made.
void DeleteMetarFile();

// "$AX" (metar) or "#WX" for the station, or for the nearest airport when
// station is null; nothing while not connected.
void RequestServerWeather(bool metar, const char* station);
// The METAR of a station the pilot named: stored as the requested
// station, the current search discarded, then asked from the server while
// connected and from the web service otherwise.
void RequestMetarForStation(const char* station);

// "$AR" METAR reply: sender, recipient, kind, report. True when a station
// search existed as it arrived.
bool handleAR(const PacketRecord& packet);
// The winds request that follows every "$AR": for the search's station when
// `searching`, else for the nearest airport.
void RequestWindsAfterMetar(bool searching);

// "$ER" 9, no weather for the station named ("" when none): it answers
// either the METAR request, whose search then goes on, or the winds
// request, which leaves everything as it is. One naming the station of the
// last winds request and not of a pending METAR request is the latter.
void NoWeatherProfile(const char* station);
// The next station of the search (made now if none exists), asked from the
// server or from the web service.
void TryNextStationOnServer();
void TryNextStationOnWeb();

// Stops every web fetch and discards the search; called before unload.
void StopWeather();
// Web fetch threads not yet waited for.
int WebFetchesRunning();
// Remembers the station of a METAR the pilot asked for (upper case, cut to
// its field) and discards the current station search.
void SetRequestedMetarStation(const char* station);
