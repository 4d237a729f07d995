// The model table and the pilot's picked model; the aircraft window 'cvAC'.
#pragma once

#include "core/host.h"

// True once the pilot has picked a model in the aircraft window.
bool AircraftModelChosen();
void LoadModelTable();
void SetPeerChoicePending();
int AircraftWindowEvent(Tag component, Tag event, std::uint32_t data);
