// What the traffic floor tells the floors above it, through functions they
// install at load. An empty hook does nothing.
#pragma once

#include "core/globals.h"

class TrafficList;

struct TrafficHooks {
    // The listed pilots changed (the pilot popup shows them); called with
    // the list lock held.
    void (*pilotsChanged)(const TrafficList& list) = nullptr;
    // The transponder mode read from the host changed.
    void (*transponderModeChanged)() = nullptr;
    // COM 1 was newly tuned by the pilot (not by the plug-in), in MHz.
    void (*comTuned)(float megahertz) = nullptr;
    // The own "@" report went out (or was dropped); ageing passes follow.
    void (*positionReported)() = nullptr;
    // The pilot picked an aircraft in the aircraft window.
    void (*aircraftPicked)() = nullptr;
    // ... and the peer session waits to be told the model picked.
    void (*peerModelPicked)() = nullptr;
};
