// Helpers the host operations share: data files found by name, caller's
// buffers filled, check states kept.
#pragma once

#include "host/host_state.h"

#include <string>

namespace host {

// The text of a C string the plug-in passed; a null is empty.
inline std::string str(const char* text)
{
    return text ? text : "";
}

// Resolves a file name relative to the data folder: '\' and '/' both
// separate folders, each part matched exactly first, then ignoring case.
// Absolute names and ".." are refused. Empty when there is no such file.
std::string resolveDataFile(const std::string& dataDir, const std::string& name);

// Sets a checkbox's or radio button's one state (lock held); a radio button
// that goes on clears the others of its group.
void setCheck(StandInHost::Impl& d, Tag window, ComponentState& c, int on);

// Copies text into a caller's buffer, never beyond size, NUL-terminated.
void copyOut(const std::string& text, char* buffer, int size);

} // namespace host
