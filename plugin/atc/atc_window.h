// The ATC window 'cvTC' ("cvATC.win"): the stations on line, from which the
// pilot picks one to tune to.
#pragma once

#include "core/host.h"

// The callsign endings of the stations shown while 'full' is off.
bool IsControllerCallsign(const char* callsign);
// Rebuilds the window's list 'atcL' from the ATC list.
void FillAtcWindow();
int AtcWindowEvent(Tag component, Tag event, std::uint32_t data);
