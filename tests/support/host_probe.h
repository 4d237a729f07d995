// Reaching a stand-in host's operations the way the plug-in does, through
// its table, and reading what it printed.
#pragma once

#include <sstream>
#include <string>

#include "host/stand_in_host.h"
#include "support/temp_dir.h"

namespace corvane_test {

template <class Fn> Fn op(const host::StandInHost& h, int slot)
{
    return reinterpret_cast<Fn>(h.table()[slot]);
}

// True when some output line begins with `start`.
bool printed(const host::StandInHost& h, const std::string& start);
// Output lines that begin with `start`, whole.
std::vector<std::string> printedLines(const host::StandInHost& h, const std::string& start);

// Options for a host without a plug-in whose files stay in `dir`.
host::HostOptions optionsIn(const TempDir& dir, std::ostream& out,
                            const std::string& dataDir = CORVANE_TEST_DATA);

} // namespace corvane_test
