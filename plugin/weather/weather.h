// Weather requests as the idle loop drives them.
#pragma once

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
// Remembers the station of a METAR the pilot asked for (cut to 11
// characters) and discards the current station search.
void SetRequestedMetarStation(const char* station);
// Asks the web service for the station's METAR on a thread of its own.
void RequestMetarForStation(const char* station);
