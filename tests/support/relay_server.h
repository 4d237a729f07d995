// A network server on a loopback address where several clients meet: it
// relays what the real network server would pass between pilots.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/independent_server.h"
#include "support/server_socket.h"

namespace corvane_test {

// Clients are known by the callsign of their log-on, "#AP" for a pilot or
// "#AA" for a controller (field 0). Each received line is recorded as
// "CALLSIGN> LINE" and relayed:
//   "@" pilot and "%" controller positions to every other client;
//   '#' and '$' packets whose recipient (field 1) is "*" or "*P" to every
//   other client, and those addressed to a logged-on callsign to it;
//   everything else (the log-on, packets for "SERVER") stays here.
// In the independent style (support/independent_server.h) it refuses the
// packets such servers do not know, relaying them to nobody, greets each
// pilot at log-on and tells the others with "#DP" when a pilot's
// connection ends.
class RelayServer {
  public:
    static constexpr int kPort = kServerPort;

    // Binds address:kPort (the address must be in 127.0.0.0/8) and listens;
    // throws std::runtime_error when that fails.
    explicit RelayServer(const std::string& address, ServerStyle style = ServerStyle::Project);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Every line received so far, as "CALLSIGN> LINE" ("?> LINE" before the
    // log-on).
    std::vector<std::string> lines() const { return log_.lines(); }
    // Waits for a recorded line after the last one this returned
    // (ECMAScript search); false after the time-out.
    bool waitForLine(const std::string& regex, double seconds, std::string* line = nullptr)
    {
        return log_.waitForLine(regex, seconds, line);
    }

  private:
    struct Client {
        std::string callsign;
        std::string partial;
        // A pilot's user identifier, from its "#AP".
        bool pilot = false;
        std::string userId;
        // Refusals of its last line, sent after its next one.
        std::vector<std::string> heldRefusals;
    };
    void serve();
    void receive(int fd, const char* data, std::size_t size);
    void handleLine(int fd, const std::string& line);
    // In the independent style: false when the line is refused.
    bool independentAnswers(int fd, const std::string& line);
    void endClient(int fd);
    void relay(int from, const std::string& line, const std::string& recipient);

    ServerStyle style_;
    int listener_ = -1;
    // Touched only by the serving thread (and by the destructor after it ended).
    std::map<int, Client> clients_;
    LineLog log_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace corvane_test
