// Frame statistics of the stand-in host: per frame, the time spent inside
// the plug-in's idle callback and, apart, the part of it spent inside host
// operations; a summary (median, p90, p99, worst) and every frame's figures
// are written to a file when the host quits.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class FrameStats {
  public:
    using Clock = std::chrono::steady_clock;

    // Brackets one idle callback on the host's thread; host operations
    // called meanwhile on that thread add their time to it.
    void beginIdle();
    void endIdle();
    // One host operation's time; counted only inside an idle callback on
    // the host's thread (the plug-in's own threads call operations too).
    static bool counting() { return current_ != nullptr; }
    static void addOperation(Clock::duration spent);

    // Forgets the frames so far (a warm-up that should not count).
    void reset();
    // "frames N, host operations per frame C; idle median A p90 B p99 C
    // worst D us; host operations ...; plug-in alone ...".
    std::string summary() const;
    // The summary, the resident size and one line per frame.
    bool write(const std::string& path, std::string& error) const;

  private:
    struct Frame {
        std::uint32_t idleNanoseconds;
        std::uint32_t operationNanoseconds;
        std::uint32_t operationCalls;
    };
    std::vector<Frame> frames_;
    Clock::time_point start_;
    Frame currentFrame_{};
    static thread_local FrameStats* current_;
};

// Resident size and its peak in kB, from /proc/self/status (0 when unknown).
struct ResidentSize {
    long kilobytes = 0, peakKilobytes = 0;
};
ResidentSize residentSize();

} // namespace host
