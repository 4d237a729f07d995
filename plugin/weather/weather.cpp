#include "weather/weather.h"

#include <cstdio>

// No weather source yet.
void DeleteStationSearch() {}
void RequestNearestServerWeather() {}
void StartNearestWebMetarFetch() {}
bool ApplyReadyWebMetar()
{
    return false;
}
void SetRequestedMetarStation(const char*) {}
void RequestMetarForStation(const char*) {}

// The path is relative: the file lives under the host's current folder.
void DeleteMetarFile()
{
    std::remove("METAR/CVMetarTemp.txt");
}
