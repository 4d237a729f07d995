#include "host/web_server.h"

#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace host {
namespace {

constexpr auto kEventPeriod = std::chrono::milliseconds(250);
// A quiet stream still writes this often: a page that went away (a reload,
// a closed tab) is noticed by the failed write, and its stream's slot is
// given back within seconds, not held against the cap.
constexpr auto kKeepAlive = std::chrono::seconds(2);
// An idle connection, or a request or reader that stalls this long, is
// closed, so that held connections give their worker back within seconds.
constexpr time_t kStallSeconds = 2;
// Workers at most: room for the capped event streams and far more.
constexpr std::size_t kWorkers = 128;

WebRequest fromHttp(const httplib::Request& in)
{
    WebRequest out;
    out.method = in.method;
    out.path = in.path;
    out.body = in.body;
    for (const auto& [name, value] : in.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // A repeated Host or Origin header is as good as a foreign one.
        if (!out.headers.emplace(lower, value).second)
            out.headers[lower] = "repeated";
    }
    return out;
}

void setCommonHeaders(httplib::Response& res)
{
    // Nothing from elsewhere: the page is its own files and this server.
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
}

// The library's own options add SO_REUSEPORT, with which a second program
// listens on the same port and the two answer the page in turn. Reusing the
// address alone lets a restart listen at once and nobody share the port.
void listenAlone(int socket)
{
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// The library listens with a backlog of 5: a burst of connections (a page
// loading its files, or a flood) has its handshakes dropped and retried a
// second later. The kernel takes a new backlog from a second listen().
class Listener : public httplib::Server {
  public:
    static constexpr int kBacklog = 256;
    void widenBacklog() { ::listen(svr_sock_, kBacklog); }
};

void configure(httplib::Server& server)
{
    server.set_payload_max_length(WebUi::kMaxBody);
    server.set_socket_options(listenAlone);
    server.set_keep_alive_timeout(kStallSeconds);
    server.set_read_timeout(kStallSeconds, 0);
    server.set_write_timeout(kStallSeconds, 0);
    server.new_task_queue = [] { return new GrowingPool(kWorkers); };
}

} // namespace

WebServer::WebServer(WebUi& ui) : ui_(ui) {}

WebServer::~WebServer()
{
    stop();
}

bool WebServer::start(int port, std::string& error)
{
    auto listener = std::make_unique<Listener>();
    Listener& bound = *listener;
    server_ = std::move(listener);
    configure(*server_);
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        setCommonHeaders(res);
        const WebRequest request = fromHttp(req);
        if (request.method == "GET" && request.path == "/api/events")
            return streamEvents(request, req.remote_addr, res);
        const WebResponse answer = ui_.answer(request);
        res.status = answer.status;
        res.set_content(answer.body, answer.contentType);
    };
    // Every path and method goes to the one handler; the body is read first.
    server_->Get(".*", handle).Post(".*", handle).Put(".*", handle).Delete(".*", handle).Patch(".*", handle);

    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            error = "cannot listen on 127.0.0.1";
            return false;
        }
    } else if (!server_->bind_to_port("127.0.0.1", port)) {
        const int reason = errno;
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                (reason == EADDRINUSE ? std::string("the port is taken (another corvane-host?)")
                                      : std::strerror(reason));
        return false;
    } else {
        port_ = port;
    }
    bound.widenBacklog();
    ui_.setPort(port_);
    stopping_ = false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void WebServer::streamEvents(const WebRequest& request, const std::string& client, httplib::Response& res)
{
    const WebResponse refused = ui_.refusal(request);
    if (refused.status != 0) {
        res.status = refused.status;
        res.set_content(refused.body, refused.contentType);
        return;
    }
    // Held by the stream's provider: given back when the stream ends.
    std::shared_ptr<void> slot = streams_.take(client);
    if (!slot) {
        res.status = 503;
        res.set_header("Retry-After", "10");
        res.set_content("too many event streams are open", "text/plain");
        return;
    }
    // Each client gets the whole state first, then what changed.
    auto sent = std::make_shared<Sections>();
    auto quiet = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    res.set_chunked_content_provider("text/event-stream", [this, sent, quiet, slot](std::size_t,
                                                                                    httplib::DataSink& sink) {
        while (!stopping_) {
            Sections now = ui_.snapshot();
            const std::string change = WebUi::diff(*sent, now);
            *sent = std::move(now);
            const auto t = std::chrono::steady_clock::now();
            if (!change.empty() || t - *quiet > kKeepAlive) {
                *quiet = t;
                const std::string event = change.empty() ? ": still here\n\n" : "data: " + change + "\n\n";
                return sink.write(event.data(), event.size());
            }
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, kEventPeriod, [this] { return stopping_.load(); });
        }
        sink.done();
        return false;
    });
}

void WebServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

} // namespace host
