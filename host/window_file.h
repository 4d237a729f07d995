// Window files: the plain-text description of a host window (format in
// data/README.md).
#pragma once

#include "host/stand_in_host.h"

#include <string>

namespace host {

// Parses a window file's text into a window (tag, file and owner are left
// for the caller). False with a message naming the line on any fault.
bool parseWindowFile(const std::string& text, WindowState& window, std::string& error);

} // namespace host
