// The browser view on the network: an HTTP server on 127.0.0.1 only that
// hands each request to WebUi::answer and streams the page's state to it
// as server-sent events ("/api/events"), each event a diff of sections.
#pragma once

#include "host/web_ui.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace host {

class WebServer {
  public:
    static constexpr int kDefaultPort = 8809;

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
    WebUi& ui_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

} // namespace host
