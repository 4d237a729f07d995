// A link to FlightGear's property tree over its telnet property server
// (--telnet=PORT): a thread of its own reads a fixed list of properties
// round after round and writes the values queued for it, so that the
// host's frames never wait for FlightGear, which answers only once per
// frame of its own.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace host::flightgear {

class PropertyLink {
  public:
    // Starts the thread, which connects to address:port (IPv4) and keeps
    // reconnecting every second while FlightGear is not there.
    PropertyLink(std::string address, int port, std::vector<std::string> paths);
    ~PropertyLink(); // stops and joins the thread
    PropertyLink(const PropertyLink&) = delete;
    PropertyLink& operator=(const PropertyLink&) = delete;

    struct Snapshot {
        bool connected = false;
        std::uint64_t rounds = 0;        // whole rounds read since the start
        std::vector<std::string> values; // one per path, "" until read or for a missing property
    };
    Snapshot snapshot() const;

    // Queues a write, sent before the next round's reads. Line breaks in
    // the value are sent as blanks: one write is one line.
    void set(const std::string& path, const std::string& value);

  private:
    void run();
    bool round(int fd);

    const std::string address_;
    const int port_;
    const std::vector<std::string> paths_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> stopping_{false}; // stop_, for the waits outside the lock
    Snapshot snapshot_;
    std::deque<std::pair<std::string, std::string>> writes_;
    std::thread thread_;
};

} // namespace host::flightgear
