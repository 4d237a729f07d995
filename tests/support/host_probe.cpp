#include "support/host_probe.h"

namespace corvane_test {

bool printed(const host::StandInHost& h, const std::string& start)
{
    return !printedLines(h, start).empty();
}

std::vector<std::string> printedLines(const host::StandInHost& h, const std::string& start)
{
    std::vector<std::string> lines;
    for (const auto& line : h.output())
        if (line.rfind(start, 0) == 0)
            lines.push_back(line);
    return lines;
}

host::HostOptions optionsIn(const TempDir& dir, std::ostream& out, const std::string& dataDir)
{
    host::HostOptions o;
    o.settingsFile = dir.file("host.ini");
    o.workDir = dir.file("work");
    o.registryFile = dir.file("registry.txt");
    o.dataDir = dataDir;
    // Only the address is kept, so the stream must outlive these options' use.
    o.out = &out;
    return o;
}

} // namespace corvane_test
