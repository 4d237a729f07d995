// A web service on a loopback address for the weather tests: records each
// request it gets and answers it with the body for its path, or never
// answers at all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane_test {

class HttpResponder {
  public:
    enum class Mode { Answer, Silent };
    using Body = std::function<std::string(const std::string& path)>;
    // Listens on address:port (127.0.0.0/8 only); throws when that fails.
    HttpResponder(const std::string& address, int port, Body body, Mode mode = Mode::Answer);
    // The same body for every path.
    HttpResponder(const std::string& address, int port, const std::string& body, Mode mode = Mode::Answer)
        : HttpResponder(
              address, port, [body](const std::string&) { return body; }, mode)
    {
    }
    ~HttpResponder();
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;

    // "address:port", as the plug-in's setting names it.
    std::string service() const { return service_; }
    // Each request's head (request line and headers, CR LF kept), in order.
    std::vector<std::string> requests() const;
    bool waitForRequests(std::size_t count, double seconds);
    // The path of each request ("/network/metar.asp?id=LFPG").
    std::vector<std::string> paths() const;

  private:
    void serve();

    std::string service_;
    Body body_;
    Mode mode_;
    int listener_ = -1;
    std::vector<int> held_;
    std::vector<std::string> requests_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace corvane_test
