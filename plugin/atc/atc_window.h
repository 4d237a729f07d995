// The ATC window 'cvTC' ("cvATC.win"): the stations on line, from which the
// pilot picks one to tune to.
#pragma once

#include "core/host.h"

// The callsign endings of the stations shown while 'full' is off.
bool IsControllerCallsign(const char* callsign);
// Rebuilds the window's list 'atcL' from the ATC list.
void FillAtcWindow();
// The ATC list changed: the hook the roof installs hears it, and the window
// is refilled at the end of the frame, once however many packets changed it.
void MarkAtcWindowStale();
void SetAtcWindowStaleHook(void (*hook)());
// Refills the window when it is open (opening it fills it).
void RefillOpenAtcWindow();
int AtcWindowEvent(Tag component, Tag event, std::uint32_t data);
