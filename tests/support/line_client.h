// A client of the test servers on a loopback address, for the tests that
// play a pilot or a controller over a real connection: sends lines and
// records the lines it receives.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/server_socket.h"

namespace corvane_test {

class LineClient {
  public:
    // Connects to address:port; throws std::runtime_error when it cannot.
    LineClient(const std::string& address, int port);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    // One line and its CR LF; false when the connection is gone.
    bool sendLine(const std::string& line) { return sendAll(fd_, line + "\r\n"); }
    // Ends the connection (the server sees it close).
    void close();

    std::vector<std::string> lines() const { return log_.lines(); }
    bool waitForLine(const std::string& regex, double seconds, std::string* line = nullptr)
    {
        return log_.waitForLine(regex, seconds, line);
    }
    // True once the server has closed the connection.
    bool closedByServer() const { return closed_; }

  private:
    int fd_ = -1;
    LineLog log_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace corvane_test
