#include "atc/atc_list.h"

// No controller list yet.
void ClearAtcList() {}
AtcStation* FindAtcStationByFrequency(float)
{
    return nullptr;
}
void SwitchToStation(AtcStation*, bool) {}
void ExpireAtcStations() {}
void FillAtcWindow() {}
int AtcWindowEvent(Tag, Tag, std::uint32_t)
{
    return 0;
}
