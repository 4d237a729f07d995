// The rewriting of a METAR report for the host's weather.
#pragma once

#include "text/string.h"

// Rewrites the report in place, in this order: the altimeter group "Qnnnn"
// becomes "A" and hundredths of an inch of mercury (every occurrence of the
// group); remarks from " RMK " on are cut; each " AUTO " becomes " "; and,
// when the report's station (its first 4 characters) is `nearestStation`,
// the cloud bases of FEW, SCT, BKN and OVC are raised by the airport's
// elevation in hundreds of feet. Groups whose digits are missing ("Q////",
// "FEW///") stay as they are.
void FilterMetar(String& report, const char* nearestStation, float elevationFeet);

// True when the report is not of the given UTC day of the month: it begins
// with "No METAR", or its day (the 2 characters at index 5) is another.
bool MetarIsStale(const String& report, int utcDay);
