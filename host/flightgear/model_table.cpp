/*
 * Turns the text of a model table into a lookup from upper-case names to model paths. Parsing
 * collects the good rows and reports the others; a lookup then reduces the requested file name to
 * its key and uses the fallback path when no row matches.
 */
#include "host/flightgear/model_table.h"

#include <cctype>
#include <sstream>

namespace host::flightgear {
namespace {

std::string trimmed(const std::string& s)
{
    // getline leaves the \r of a CR LF line end in place, so it is stripped here with the blanks.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A path FlightGear resolves below its data folder, in characters a
// multiplayer message carries.
bool plausiblePath(const std::string& path)
{
    // 95 characters and the final NUL fill the message's 96-byte model field; encodePosition would
    // cut a longer path.
    if (path.empty() || path.size() > 95 || path[0] == '/' || path.find("..") != std::string::npos)
        return false;
    for (unsigned char c : path)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

} // namespace

const std::string ModelTable::kLastResort = "AI/Aircraft/c172/c-fgfs.xml";

std::string modelKey(const std::string& modelFile)
{
    // Without a folder find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    std::string name = modelFile.substr(modelFile.find_last_of("\\/") + 1);
    if (!name.empty() && name[0] == '_')
        name.erase(0, 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return upper(name);
}

ModelTable ModelTable::parse(const std::string& text, std::vector<std::string>& faults)
{
    ModelTable table;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first comma, so any later comma belongs to the path.
        const auto comma = line.find(',');
        const std::string name = comma == std::string::npos ? "" : trimmed(line.substr(0, comma));
        const std::string path = comma == std::string::npos ? "" : trimmed(line.substr(comma + 1));
        if (name.empty() || !plausiblePath(path)) {
            faults.push_back("line " + std::to_string(number) +
                             " is not NAME,MODEL PATH below the data folder");
            continue;
        }
        // Row names are only upper-cased, not passed through modelKey, so they should be written
        // bare, as in B738. When a name or "*" is repeated, the last row wins.
        if (name == "*")
            table.fallback_ = path;
        else
            table.models_[upper(name)] = path;
    }
    return table;
}

// The reference points into this table and must not outlive it.
const std::string& ModelTable::modelFor(const std::string& modelFile) const
{
    const auto it = models_.find(modelKey(modelFile));
    return it != models_.end() ? it->second : fallback_;
}

bool ModelTable::has(const std::string& modelFile) const
{
    return models_.count(modelKey(modelFile)) != 0;
}

std::vector<std::string> ModelTable::paths() const
{
    // Without a "*" row this first entry is `kLastResort`. Paths shared by several names appear
    // repeatedly.
    std::vector<std::string> all{fallback_};
    for (const auto& [name, path] : models_)
        all.push_back(path);
    return all;
}

} // namespace host::flightgear
