// The connection threads' shared steps: counted starts, reaping and the
// pause between passes.
#pragma once

#include <atomic>

#include <commoncpp/thread.h>

namespace net_detail {

// Threads started and not yet ended.
extern std::atomic<int> threadsRunning;

// A connection thread counts as running from the moment it is started, not
// from when its loop first gets the processor, so that the count is right as
// soon as the session is open. The loop uncounts itself when it ends.
class RunningLoop {
  public:
    RunningLoop() = default;
    ~RunningLoop() { --threadsRunning; }
    RunningLoop(const RunningLoop&) = delete;
    RunningLoop& operator=(const RunningLoop&) = delete;
};

// The dependency's join() returns at once for a thread that has already
// left run(): such a thread marks itself joined and is never reaped, so each
// session would leave its threads' stacks behind, and the object would be
// destroyed without waiting for the thread's last steps. The thread is
// reaped here instead; the dependency's own join then finds nothing to do.
void joinStarted(ost::Thread& thread, bool started);

// Starts a connection thread, counted as running; false when it did not
// start, and then it is not counted.
bool startCounted(ost::Thread& thread);

void restBetweenPasses();

} // namespace net_detail
