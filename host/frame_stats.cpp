/*
 * Measures how long each idle call takes and how much of that time goes to host operations, then
 * reports the figures as percentiles or a text file. beginIdle makes an object the current one for
 * its thread, addOperation charges time to it, and endIdle stores the finished frame. The two
 * calls must come in pairs on the same thread, and the object must live until endIdle.
 */
#include "host/frame_stats.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace host {

thread_local FrameStats* FrameStats::current_ = nullptr;

namespace {

std::uint32_t nanoseconds(FrameStats::Clock::duration d)
{
    const auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    // Negative durations become 0, and anything over about 4.29 seconds is held at the 32-bit
    // maximum instead of wrapping.
    return static_cast<std::uint32_t>(std::clamp<long long>(n, 0, UINT32_MAX));
}

// Nearest-rank percentile of sorted values, in microseconds.
double percentile(const std::vector<std::uint32_t>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const double exact = p / 100.0 * static_cast<double>(sorted.size());
    std::size_t rank = static_cast<std::size_t>(exact);
    // Rounds the rank up. Of 10 values, p 99 gives 9.9 and so rank 10, the largest; p 50 gives
    // exactly 5, the lower of the two middle values.
    if (static_cast<double>(rank) < exact)
        ++rank;
    rank = std::clamp<std::size_t>(rank, 1, sorted.size());
    return sorted[rank - 1] / 1000.0;
}

// Takes the values by copy, because sorting must not disturb the caller's frame order.
std::string line(const char* name, std::vector<std::uint32_t> v)
{
    std::sort(v.begin(), v.end());
    char text[160];
    std::snprintf(text, sizeof text, "%s median %.1f p90 %.1f p99 %.1f worst %.1f us", name,
                  percentile(v, 50), percentile(v, 90), percentile(v, 99),
                  v.empty() ? 0.0 : v.back() / 1000.0);
    return text;
}

} // namespace

void FrameStats::beginIdle()
{
    currentFrame_ = {};
    current_ = this;
    // Read last, so that the preparation above is not counted; endIdle reads the clock first for
    // the same reason.
    start_ = Clock::now();
}

void FrameStats::endIdle()
{
    const Clock::time_point end = Clock::now();
    current_ = nullptr;
    currentFrame_.idleNanoseconds = nanoseconds(end - start_);
    frames_.push_back(currentFrame_);
}

void FrameStats::addOperation(Clock::duration spent)
{
    // Operations outside an idle call, or on a thread that is not measuring, are not counted.
    if (current_ == nullptr)
        return;
    current_->currentFrame_.operationNanoseconds += nanoseconds(spent);
    ++current_->currentFrame_.operationCalls;
}

void FrameStats::reset()
{
    frames_.clear();
}

std::string FrameStats::summary() const
{
    std::vector<std::uint32_t> idle, operations, plugin;
    std::uint64_t calls = 0;
    for (const Frame& f : frames_) {
        idle.push_back(f.idleNanoseconds);
        operations.push_back(f.operationNanoseconds);
        // Subtracting the smaller of the two stops at 0: idle 500 with operations 520 gives 0, not
        // a huge unsigned number. The difference is taken per frame, so its percentiles need not
        // equal the difference of the other two lines.
        plugin.push_back(f.idleNanoseconds - std::min(f.idleNanoseconds, f.operationNanoseconds));
        calls += f.operationCalls;
    }
    char head[96];
    std::snprintf(head, sizeof head, "frames %zu, host operations per frame %.1f; ", frames_.size(),
                  frames_.empty() ? 0.0 : static_cast<double>(calls) / static_cast<double>(frames_.size()));
    return head + line("idle", idle) + "; " + line("host operations", operations) + "; " +
           line("plug-in alone", plugin);
}

bool FrameStats::write(const std::string& path, std::string& error) const
{
    std::ofstream out(path);
    const ResidentSize rss = residentSize();
    out << "# " << summary() << "\n";
    out << "# resident " << rss.kilobytes << " kB, peak " << rss.peakKilobytes << " kB\n";
    out << "# frame idle_us host_operations_us host_operation_calls\n";
    char text[96];
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const Frame& f = frames_[i];
        std::snprintf(text, sizeof text, "%zu %.2f %.2f %u\n", i + 1, f.idleNanoseconds / 1000.0,
                      f.operationNanoseconds / 1000.0, f.operationCalls);
        out << text;
    }
    // Flushing before the test brings out errors still hidden in the buffer. A failed open also
    // ends up here, since writes to a failed stream do nothing.
    out.flush();
    if (!out) {
        error = "cannot write the frame statistics to " + path;
        return false;
    }
    return true;
}

ResidentSize residentSize()
{
    ResidentSize size;
    std::ifstream status("/proc/self/status");
    for (std::string entry; std::getline(status, entry);) {
        long value = 0;
        // The blank in the format matches any run of spaces or tabs, so "VmRSS:   5120 kB" gives
        // 5120. If the file cannot be read, both sizes keep their initial values.
        if (std::sscanf(entry.c_str(), "VmRSS: %ld", &value) == 1)
            size.kilobytes = value;
        else if (std::sscanf(entry.c_str(), "VmHWM: %ld", &value) == 1)
            size.peakKilobytes = value;
    }
    return size;
}

} // namespace host
