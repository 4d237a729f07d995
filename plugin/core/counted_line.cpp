/*
 * Gathers repeated occurrences and prints them as single console lines, spaced by frame time.
 * Counting raises a shared flag from any thread; the host's thread lowers it, walks the linked
 * objects, and raises it again while a line is held back by its period.
 */
#include "core/counted_line.h"

#include <atomic>
#include <limits>

#include "core/console.h"

namespace {

// Every CountedLine, linked through their next_ members; they are
// program-wide objects created at load, before any frame.
CountedLine* first = nullptr;

} // namespace

namespace counted_detail {
double frameClock = 0;
std::atomic<bool> anyWaiting{false};
} // namespace counted_detail

using counted_detail::anyWaiting;
using counted_detail::frameClock;

CountedLine::CountedLine(const char* prefix, float periodSeconds)
    : prefix_(prefix), period_(periodSeconds), lastLineAt_(-std::numeric_limits<double>::infinity()),
      next_(first)
{
    first = this;
}

void CountedLine::count(const std::string& detail)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_ == 0)
            detail_ = detail;
        ++waiting_;
    }
    anyWaiting.store(true);
}

bool CountedLine::show(double now)
{
    long waiting = 0;
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_ == 0)
            return false;
        // The infinite negative start value makes this difference infinite, so the first line is
        // never held back.
        if (now - lastLineAt_ < period_)
            return true;
        waiting = waiting_;
        waiting_ = 0;
        line = std::string(prefix_) + ": " + detail_;
    }
    lastLineAt_ = now;
    if (waiting > 1)
        line += " and " + std::to_string(waiting - 1) + " more";
    ConsolePrint(line.c_str());
    return false;
}

void ShowWaitingCountedLines()
{
    // The flag is lowered before the walk, so an occurrence counted during it raises the flag
    // again and is not forgotten.
    if (!anyWaiting.exchange(false))
        return;
    bool stillWaiting = false;
    // show() stands left of the ||, so it runs for every object.
    for (CountedLine* counted = first; counted != nullptr; counted = counted->next_)
        stillWaiting = counted->show(frameClock) || stillWaiting;
    if (stillWaiting)
        anyWaiting.store(true);
}
