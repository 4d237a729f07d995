#include "traffic/traffic_list.h"

// No other pilot can be shown yet.
void RemoveAllAircraft(bool) {}
