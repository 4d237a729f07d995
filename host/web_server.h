// The browser view on the network: an HTTP server on 127.0.0.1 only that
// hands each request to WebUi::answer and streams the page's state to it
// as server-sent events ("/api/events"), each event a diff of sections.
#pragma once

#include "host/web_limits.h"
#include "host/web_ui.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Response;
} // namespace httplib

namespace host {

class WebServer {
  public:
    static constexpr int kDefaultPort = 8809;
    // Event streams held open at once, from one client address and in all;
    // a browser keeps at most six connections to one server anyway.
    static constexpr int kStreamsPerClient = 6;
    static constexpr int kStreamsInAll = 12;

    explicit WebServer(WebUi& ui);
    ~WebServer(); // stop()
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) on a thread of its own; a
    // port that another program listens on is refused, never shared.
    bool start(int port, std::string& error);
    void stop();
    int port() const { return port_; }

  private:
    // "/api/events" for `client` (its address), within the caps.
    void streamEvents(const WebRequest& request, const std::string& client, httplib::Response& res);

    WebUi& ui_;
    StreamLimits streams_{kStreamsPerClient, kStreamsInAll};
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

} // namespace host
