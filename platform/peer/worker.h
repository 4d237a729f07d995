// The thread that does an object's socket work: started with the object's
// loop, fed commands from any thread, stopped and joined once.
#pragma once

#include "platform/peer/peer_types.h"
#include "platform/peer/wakeup.h"

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::peer {

class Worker {
  public:
    using Command = std::function<void()>;

    Worker() = default;
    ~Worker() { stop(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs loop on a new thread; the loop returns once stopRequested().
    void start(std::function<void()> loop);
    // Queues a command for the loop and wakes it.
    void post(Command command);
    // The commands queued so far, in order, and whether to stop.
    bool takeCommands(std::deque<Command>& batch);
    bool stopRequested() const;
    // Wakes the loop out of waiting on wakeFd().
    void wake() { wakeup_.signal(); }
    int wakeFd() const { return wakeup_.fd(); }
    void drainWakeups() { wakeup_.drain(); }
    // Whether the caller is the worker itself (which must not stop itself).
    bool onWorker() const;
    // Asks the loop to end, waits for it and forgets the commands left.
    void stop();
    // An owner's Close: DPNERR_UNINITIALIZED unless `initialized` (read
    // under the owner's `mutex`), DPNERR_NOTALLOWED on the worker itself;
    // otherwise stop(), then `forget` under `mutex`.
    HRESULT stopFor(std::mutex& mutex, const bool& initialized, const std::function<void()>& forget);

  private:
    mutable std::mutex mutex_;
    std::deque<Command> commands_;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id id_;
    Wakeup wakeup_;
};

} // namespace platform::peer
