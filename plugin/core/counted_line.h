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

  private:
    // Host's thread, at frame time `now`: prints the line when occurrences
    // wait and the period since the previous line is over (at once for the
    // first line). True while occurrences still wait.
    bool show(double now);

    const char* prefix_;
    double period_;
    double lastLineAt_;
    std::mutex mutex_;
    long waiting_ = 0;
    std::string detail_;
    CountedLine* next_ = nullptr;

    friend void ShowWaitingCountedLines();
};

namespace counted_detail {
// Frame time since load, host's thread only.
extern double frameClock;
// Set when some CountedLine may have occurrences waiting.
extern std::atomic<bool> anyWaiting;
} // namespace counted_detail

// Prints the lines that are due (host's thread).
void ShowWaitingCountedLines();

// Lets frame time pass and prints the lines that are due; called once per
// frame by the idle loop. A quiet frame reads one flag and goes on.
inline void ShowCountedLines(float dt)
{
    counted_detail::frameClock += dt;
    if (counted_detail::anyWaiting.load(std::memory_order_relaxed))
        ShowWaitingCountedLines();
}
