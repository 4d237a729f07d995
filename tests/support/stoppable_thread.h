// A thread that its owner can stop at any time: the body waits with
// waitUntil, which returns false as soon as the owner asks it to stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane_test {

class StoppableThread {
  public:
    StoppableThread() = default;
    ~StoppableThread() { stop(); }
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;

    template <class Body> void start(Body body)
    {
        thread_ = std::thread([this, body]() mutable { body(*this); });
    }
    // Asks the body to end and waits for it.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        woken_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    // Waits until `when`; false when the thread is to stop.
    bool waitUntil(std::chrono::steady_clock::time_point when)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return !woken_.wait_until(lock, when, [this] { return stop_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace corvane_test
