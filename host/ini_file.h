// The settings file: INI text with [sections] and key=value lines.
// Sections and keys match ignoring case; values are trimmed of blanks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

std::optional<std::string> iniLookup(const std::string& text, const std::string& section,
                                     const std::string& key);
// Returns the text with the key set, keeping every other line as it was.
std::string iniAssign(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value);

// Whole-file read ("" when it does not exist) and atomic replacement: a temp
// file in the same folder, fsync, rename, fsync of the folder. Missing
// folders are created (0700); the file is always left 0600.
std::string readWholeFile(const std::string& path);
// The whole file into `text`: true, with "" when it does not exist; false,
// with the system's reason in `error`, when it exists but cannot be read.
bool readExistingFile(const std::string& path, std::string& text, std::string& error);
bool replaceFileAtomically(const std::string& path, const std::string& content, std::string& error);
// Removes the temp files that a replacement of `path` killed half-way left
// beside it (no process holds them); returns their paths.
std::vector<std::string> removeStaleTempFiles(const std::string& path);

} // namespace host
