#include "core/counted_line.h"

#include "core/console.h"

namespace {

// Every CountedLine, linked through their next_ members; they are
// program-wide objects created at load, before any frame.
CountedLine* first = nullptr;

} // namespace

CountedLine::CountedLine(const char* prefix, float periodSeconds)
    : prefix_(prefix), period_(periodSeconds), sinceLine_(periodSeconds), next_(first)
{
    first = this;
}

void CountedLine::count(const std::string& detail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.load() == 0)
        detail_ = detail;
    waiting_.store(waiting_.load() + 1);
}

void CountedLine::frame(float dt)
{
    if (sinceLine_ < period_)
        sinceLine_ += dt;
    if (sinceLine_ < period_ || waiting_.load() == 0)
        return;
    long waiting = 0;
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting = waiting_.exchange(0);
        line = std::string(prefix_) + ": " + detail_;
    }
    sinceLine_ = 0;
    if (waiting > 1)
        line += " and " + std::to_string(waiting - 1) + " more";
    ConsolePrint(line.c_str());
}

void ShowCountedLines(float dt)
{
    for (CountedLine* counted = first; counted != nullptr; counted = counted->next_)
        counted->frame(dt);
}
