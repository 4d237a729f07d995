// A server that stops reading: it accepts one connection and never reads
// from it, so that its small receive buffer fills and the plug-in's sender
// blocks in its write.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace corvane_test {

class DeafServer {
  public:
    // Listens on address:6809 (127.0.0.0/8); throws std::runtime_error when
    // that fails.
    explicit DeafServer(const std::string& address);
    ~DeafServer();
    DeafServer(const DeafServer&) = delete;
    DeafServer& operator=(const DeafServer&) = delete;

  private:
    int listener_ = -1;
    std::atomic<int> client_{-1};
    std::thread thread_;
};

} // namespace corvane_test
