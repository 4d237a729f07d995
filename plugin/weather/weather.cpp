#include "weather/weather.h"

// No weather source yet.
void DeleteStationSearch() {}
void RequestNearestServerWeather() {}
void StartNearestWebMetarFetch() {}
bool ApplyReadyWebMetar()
{
    return false;
}
