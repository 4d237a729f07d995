#include "traffic/aircraft_choice.h"

// The model table is not built yet: no model can be chosen.
bool AircraftModelChosen() { return false; }
void LoadModelTable() {}
void SetPeerChoicePending() {}
int AircraftWindowEvent(Tag, Tag, std::uint32_t) { return 0; }
