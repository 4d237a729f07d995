// A network server on a loopback address for the tests: accepts the
// plug-in's connection on port 6809, records every line it receives and
// sends what a test scripts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/server_socket.h"

namespace corvane_test {

// Lines are recorded without their line end (CR LF or a bare LF). One
// client at a time; when it closes, the next connection is accepted.
class TestServer {
  public:
    // Binds address:port (the address must be in 127.0.0.0/8) and listens;
    // throws std::runtime_error when that fails.
    explicit TestServer(const std::string& address, int port = kServerPort);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Waits until a client is connected; false after the time-out.
    bool waitForClient(double seconds);
    bool hasClient() const;
    // Connections accepted so far.
    int connectionCount() const;

    // Sends the bytes in one send() call, so that several lines arrive in
    // one segment; false without a client.
    bool sendRaw(const std::string& bytes);
    // One line and its CR LF.
    bool sendLine(const std::string& line) { return sendRaw(line + "\r\n"); }
    // Closes the connection from the server's side.
    void closeClient();
    // Resets the connection from the server's side.
    void resetClient();

    // Every line received so far, in order.
    std::vector<std::string> lines() const { return log_.lines(); }
    // Waits until at least `count` lines have arrived; false after the time-out.
    bool waitForLineCount(std::size_t count, double seconds) { return log_.waitForCount(count, seconds); }
    // Waits for a line received after the last one this returned (ECMAScript
    // search); stores it in `line`. False after the time-out.
    bool waitForLine(const std::string& regex, double seconds, std::string* line = nullptr)
    {
        return log_.waitForLine(regex, seconds, line);
    }
    // Waits until the connection has ended (closed by the client, or by
    // closeClient).
    bool waitForClientClosed(double seconds);

  private:
    void serve();
    void dropClient();

    int listener_ = -1;
    int client_ = -1;
    int connections_ = 0;
    bool clientClosed_ = false;
    std::string partial_;
    LineLog log_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A listener on address:port that never answers: its backlog is filled, so
// that a further connection attempt neither completes nor is refused.
class SilentServer {
  public:
    explicit SilentServer(const std::string& address, int port = kServerPort);
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

  private:
    int listener_ = -1;
    std::vector<int> fillers_;
};

} // namespace corvane_test
