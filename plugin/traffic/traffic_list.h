// Other pilots shown as host aircraft.
#pragma once

class TrafficList {
public:
    int count() const { return 0; }
    const char* callsignAt(int) const { return ""; }
};

TrafficList& trafficList();

// Removes the server pilots' aircraft; with exit mode on, the peer pilots' too.
void RemoveAllAircraft(bool exitMode);
