// What keeps the browser view answering while connections are held open:
// a worker pool that grows as connections need it, and a cap on the event
// streams, which hold a worker each for as long as the page stays open.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

// Each connection takes a worker until it ends or times out. A fixed pool
// of a few workers is held by as many idle connections; this one makes a
// worker whenever none is free, up to `limit`, and keeps it to the end.
class GrowingPool : public httplib::TaskQueue {
  public:
    explicit GrowingPool(std::size_t limit) : limit_(limit) {}
    ~GrowingPool() override;
    void enqueue(std::function<void()> job) override;
    void shutdown() override;

  private:
    void work();

    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// Open event streams, counted by client address and in all. Any thread.
class StreamLimits {
  public:
    StreamLimits(int perClient, int inAll) : perClient_(perClient), inAll_(inAll) {}
    // A slot for one more stream from `client`, given back when the last
    // copy of the result goes; null when either cap is reached.
    std::shared_ptr<void> take(const std::string& client);

  private:
    void giveBack(const std::string& client);

    const int perClient_, inAll_;
    std::mutex mutex_;
    std::map<std::string, int> byClient_;
    int total_ = 0;
};

} // namespace host
