// The layout of the program's help texts: a head (an option or a command
// with its arguments), then its help in a column of its own.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// The entry's lines: the help starts in `column`, its further lines ('\n')
// below its first; a head too long for the column stands on a line of its own.
std::string helpEntry(std::string head, const std::string& help, std::size_t column);

} // namespace host
