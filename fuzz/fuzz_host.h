// The plug-in linked into a stand-in host for the fuzz targets: one host per
// process, started on first use in a temporary folder of its own and in a
// network namespace of its own, so that nothing a hostile input makes the
// plug-in do can reach another machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/stand_in_host.h"

namespace corvane_fuzz {

// The host with the plug-in loaded and the main window open. The process's
// current folder is the host's data folder, a copy of the project's made of
// links, so a target may replace a file in it.
host::StandInHost& FuzzHost();
const std::string& FuzzDataDir();
// Quits the host and starts a new one with the plug-in loaded afresh.
host::StandInHost& RestartFuzzHost();

// Drops what the host recorded (output lines, notices, sounds, model
// requests), so that a long run does not grow without bound.
void ForgetRecordedOutput();

// The input split at '\n' (a '\r' before it stays in the line, as a server
// may send it); NUL bytes end a line's text as they would in the plug-in.
std::vector<std::string> SplitLines(const std::uint8_t* data, std::size_t size);

} // namespace corvane_fuzz
