// Roger Wilco as this machine offers it: the program path registered under
// its App Paths key, and a start of the program with its arguments given
// one by one, never through a shell, so that no channel text can become a
// command.
#pragma once

// The App Paths key of roger.exe under HKEY_LOCAL_MACHINE.
constexpr const char* kRogerWilcoKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\roger.exe";
// The program path buffer, terminating NUL included; the whole command line
// (path, verb, channel and the blanks between) must fit it as well.
constexpr int kRogerWilcoPathSize = 260;

// Starts the registered program with the verb ("/join1", "/leave") and,
// when not null, the channel as its arguments; false when it is not
// registered, the command line does not fit, or the program cannot be
// started.
bool RunRogerWilco(const char* verb, const char* channel);
