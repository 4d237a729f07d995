// A METAR report applied to the host's weather through the METAR file.
#pragma once

#include <string>

#include "text/string.h"

// The METAR file below the host's current folder.
std::string MetarFilePath();

// Uses a report of today: rewrites it, writes the METAR file whole and has
// the host load it. A stale report (another UTC day, or "No METAR") is not
// used: the next station is asked from the web service instead.
void ApplyMetar(String& report);
