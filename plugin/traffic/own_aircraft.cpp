#include "traffic/own_aircraft.h"

// Position reports need the server session, which is not built yet.
void WatchComFrequency() {}
void UpdateFlyParameters() {}
void handlePositionUpdate() {}
