// The registry: keys and their text values, kept in a text file in the
// user's configuration folder, read and written through calls shaped like
// the Win32 ones (RegOpenKeyEx, RegQueryValueEx, RegCloseKey).
//
// The file ("registry.txt" in $XDG_CONFIG_HOME/corvane, or ~/.config/corvane)
// holds one key per section; "@" names a key's default (unnamed) value:
//
//     [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths\roger.exe]
//     @=/opt/rogerwilco/roger
//
// Key paths and value names match ignoring case. Values run to the end of
// their line. The file is read afresh by every query, so a change made while
// a program runs is seen at once. Lines that are none of these are passed
// over. All calls may be made from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform::registry {

using Key = std::uintptr_t;
// The predefined roots.
constexpr Key kLocalMachine = 0x80000002u;
constexpr Key kCurrentUser = 0x80000001u;

// Results, as Win32 numbers them.
constexpr long kSuccess = 0;
constexpr long kFileNotFound = 2; // no such key or value
constexpr long kInvalidHandle = 6;
constexpr long kInvalidParameter = 87;
constexpr long kMoreData = 234; // the buffer is too small; *size is set to what is needed

// Opens root\subKey for reading; *result is the key to query and close.
long openKey(Key root, const char* subKey, Key* result);
// Copies the text value `name` (null or "": the default value) with its
// terminating NUL into data, at most *size bytes; *size becomes the number
// of bytes the value takes with its NUL.
long queryValue(Key key, const char* name, char* data, std::uint32_t* size);
long closeKey(Key key);

// Sets a text value, creating the key; refuses texts that hold a line break.
long setValue(Key root, const char* subKey, const char* name, const char* text);

// The file used from now on (empty: the default one).
void useFile(const std::string& path);
std::string filePath();

} // namespace platform::registry
