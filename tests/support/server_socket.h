// What the tests' network servers share: listening on a loopback address,
// splitting received bytes into lines and keeping the lines for the tests.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace corvane_test {

// The port the plug-in connects to.
constexpr int kServerPort = 6809;

// Loopback addresses that belong to the running test alone: number `index`
// of kOwnAddresses.
constexpr int kOwnAddresses = 16;
std::string OwnLoopbackAddress(int index = 0);

// A wait of `seconds` for std::condition_variable::wait_for.
std::chrono::steady_clock::duration waitDuration(double seconds);

// address:port, refused (std::runtime_error) unless the address is in
// 127.0.0.0/8, so that no test ever reaches another machine.
sockaddr_in loopbackAddress(const std::string& address, int port);
// A listening socket on the loopback address:port (0: any free port);
// throws std::runtime_error naming the reason when that fails (the port in
// use, or not allowed).
int listenOnLoopback(const std::string& address, int port, int backlog);
// The port a socket is bound to.
int boundPort(int fd);
// Sends all of `bytes` on a blocking socket; false when the peer is gone.
bool sendAll(int fd, const std::string& bytes);

// Appends `data` to the unfinished line `partial` and returns the lines
// it completes, without their line end (CR LF or a bare LF).
std::vector<std::string> takeLines(std::string& partial, const char* data, std::size_t size);

// The lines a server received, in order, for tests to wait on.
class LineLog {
  public:
    void add(std::string line);
    std::vector<std::string> lines() const;
    // Waits until at least `count` lines have arrived; false after the time-out.
    bool waitForCount(std::size_t count, double seconds);
    // Waits for a line after the last one this returned (ECMAScript
    // search); stores it in `line`. False after the time-out.
    bool waitForLine(const std::string& regex, double seconds, std::string* line = nullptr);

  private:
    std::vector<std::string> lines_;
    std::size_t searched_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable added_;
};

} // namespace corvane_test
