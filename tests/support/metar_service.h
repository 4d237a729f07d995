// The METAR web service on a loopback address: answers HTTP/1.0 and 1.1
// GET requests for "/network/metar.asp?id=STATION" from a table and records
// every request, so that tests can check what the plug-in asked and how.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/weather_table.h"

namespace corvane_test {

// One request as it arrived.
struct MetarRequest {
    std::string method, target, version;
    // The target split at its first '?'.
    std::string path, query;
    // The query's "id", percent-decoded and in upper case.
    std::string station;
    // Header names and values in the order received, values without the
    // blanks around them.
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header of that name (compared in any case),
    // "" when there is none.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// Every answer ends the connection ("Connection: close").
class MetarService {
  public:
    enum class Mode {
        Answer,   // the station's report, or "No METAR available for ..." (200)
        Stall,    // reads the request, never answers, keeps the connection
        Trickle,  // the Answer, one byte at a time
        NotFound, // 404 with a short HTML body
        Empty,    // 200 with an empty body
    };
    static constexpr const char* kPath = "/network/metar.asp";

    // Binds address:port (port 0: any free one; the address must be in
    // 127.0.0.0/8); throws std::runtime_error with the reason when it cannot.
    MetarService(const std::string& address, int port, WeatherTable table = WeatherTable());
    ~MetarService();
    MetarService(const MetarService&) = delete;
    MetarService& operator=(const MetarService&) = delete;

    int port() const { return port_; }
    void setMode(Mode mode) { mode_ = mode; }
    void setTable(WeatherTable table);
    // The pause between two bytes in Trickle mode.
    void setTrickleDelay(double seconds) { trickleDelay_ = seconds; }

    std::vector<MetarRequest> requests() const;
    // Waits until at least `count` requests have arrived.
    bool waitForRequests(std::size_t count, double seconds) const;
    // Connections open now (a stalled client stays counted until it leaves).
    int openConnections() const { return open_; }

    // Parses the head of a request (up to its empty line); false when it is
    // not an HTTP request line followed by header lines.
    static bool parseRequest(const std::string& head, MetarRequest& request);
    // The name of a mode for the command line ("answer", "stall",
    // "trickle", "not-found", "empty"); false for another word.
    static bool modeByName(const std::string& name, Mode& mode);

  private:
    struct Client {
        std::string input;
        std::string output;
        std::size_t written = 0;
        bool answered = false;
        bool finished = false;
        bool gone = false;
        std::size_t discarded = 0;
        double nextWrite = 0;
    };
    void serve();
    void readFrom(int fd, Client& client);
    void writeTo(int fd, Client& client, double now);
    std::string answer(const MetarRequest& request, bool parsed);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<Mode> mode_{Mode::Answer};
    std::atomic<double> trickleDelay_{0.2};
    std::atomic<int> open_{0};
    WeatherTable table_;
    std::vector<MetarRequest> requests_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace corvane_test
