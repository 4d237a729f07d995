// Script commands of the stand-in host, one per input line, against the
// plug-in; a frame runs after each. "run" and "quit" are left out (they would
// only make the run wait or end), and "expect" waits for nothing: its
// time-out becomes 0. Each input gets a freshly started host. The own
// aircraft's report is built after each line as it would be while
// connected, so that whatever the script set in the host's world reaches it.
#include <string>

#include "fuzz_host.h"
#include "traffic/own_aircraft.h"

namespace {

std::string firstWord(const std::string& line)
{
    const auto start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos)
        return "";
    const auto end = line.find_first_of(" \t\r", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    host::StandInHost& host = corvane_fuzz::RestartFuzzHost();
    for (std::string line : corvane_fuzz::SplitLines(data, size)) {
        const std::string command = firstWord(line);
        if (command == "run" || command == "quit")
            continue;
        if (command == "expect")
            line = "expect 0 " + line.substr(line.find("expect") + 6);
        std::string error;
        host.execute(line, error);
        host.frame(1.0f / 30);
        UpdateFlyParameters();
        handlePositionUpdate();
        ComFrequencyCode();
    }
    return 0;
}
