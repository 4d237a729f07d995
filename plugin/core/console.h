// The console: the main window's list 'hist', the plug-in's only log.
#pragma once

// Shows one line. With `arg`, `text` is a format with one "%s" and the line
// is cut to 259 characters; without, `text` is shown as it is. Any thread.
void ConsolePrint(const char* text, const char* arg = nullptr);

// Empties the console, leaving the single empty first row.
void ResetConsole();
// Selects and shows the newest row.
void ScrollConsoleToEnd();

// The general alert ("ATTN.WAV").
void PlayAttention();
// The personal alert: raises the main window when "AutoPopup" is on, then
// plays "MYATTN.WAV".
void PlayMyAttention();

// The fatal alert shown when memory runs out.
void ShowOutOfMemory();

constexpr const char* kOutOfMemoryText =
    "Corvane : Fatal Memory Allocation Error, Please Close Fly! NOW and free some resources ! ";
