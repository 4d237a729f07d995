/*
 * Lays out one help entry as padded lines.
 */
#include "host/help_text.h"

#include <sstream>

namespace host {

std::string helpEntry(std::string head, const std::string& help, std::size_t column)
{
    std::string text;
    // The extra 1 guarantees a blank after the head and keeps the padding count below from going
    // under zero.
    if (head.size() + 1 > column) {
        text += head + "\n";
        head.clear();
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line); head.clear())
        text += head + std::string(column - head.size(), ' ') + line + "\n";
    return text;
}

} // namespace host
