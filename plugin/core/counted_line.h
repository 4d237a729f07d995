// Console lines that a flood would repeat without end: each occurrence is
// counted, and at most one line per period says what happened and how often.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

// The period is frame time, as the idle loop's countdowns are. A line names
// the first occurrence since the previous line and how many followed it:
// "prefix: detail", or "prefix: detail and 41 more".
class CountedLine {
  public:
    // Lives as long as the plug-in: every CountedLine is shown by
    // ShowCountedLines.
    CountedLine(const char* prefix, float periodSeconds);
    CountedLine(const CountedLine&) = delete;
    CountedLine& operator=(const CountedLine&) = delete;

    // One more occurrence; `detail` is kept when it is the first since the
    // last line. Any thread; takes no lock but its own.
    void count(const std::string& detail);
    // Frame time passes: the line is printed when occurrences wait and the
    // period since the previous line is over (at once for the first line).
    // Host's thread.
    void frame(float dt);

  private:
    const char* prefix_;
    float period_;
    float sinceLine_;
    std::mutex mutex_;
    // Changed under mutex_; read without it to pass quiet frames quickly.
    std::atomic<long> waiting_{0};
    std::string detail_;
    CountedLine* next_ = nullptr;

    friend void ShowCountedLines(float dt);
};

// Lets frame time pass for every CountedLine; called once per frame by the
// idle loop.
void ShowCountedLines(float dt);
