/*
 * Serves HTTP on one background thread, a connection at a time: it reads up to the blank line,
 * records the head, then answers and closes, or keeps the socket open in silent mode. The test's
 * thread reads the records under the mutex and is woken through the condition variable. The
 * destructor stops the thread before it closes any socket.
 */
#include "http_responder.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/server_socket.h"

namespace corvane_test {

HttpResponder::HttpResponder(const std::string& address, int port, Body body, Mode mode)
    : service_(address + ":" + std::to_string(port)), body_(std::move(body)), mode_(mode),
      listener_(listenOnLoopback(address, port, 16))
{
    // Started last, as serve() uses the listener and the other members at once.
    thread_ = std::thread([this] { serve(); });
}

HttpResponder::~HttpResponder()
{
    stop_ = true;
    thread_.join();
    for (int fd : held_)
        close(fd);
    close(listener_);
}

std::vector<std::string> HttpResponder::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> HttpResponder::paths() const
{
    std::vector<std::string> found;
    for (const std::string& head : requests()) {
        // In "GET /a HTTP/1.1" the path runs from index 4 to the next space. An empty head gives
        // npos + 1, which is 0, and so an empty path.
        const std::size_t start = head.find(' ') + 1;
        found.push_back(head.substr(start, head.find(' ', start) - start));
    }
    return found;
}

bool HttpResponder::waitForRequests(std::size_t count, double seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, waitDuration(seconds), [&] { return requests_.size() >= count; });
}

void HttpResponder::serve()
{
    while (!stop_) {
        pollfd ready{listener_, POLLIN, 0};
        // The 50 ms limit lets the loop notice stop_ when no client comes.
        if (poll(&ready, 1, 50) <= 0)
            continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd in{client, POLLIN, 0};
            if (poll(&in, 1, 2000) <= 0)
                break;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(head);
        }
        changed_.notify_all();
        if (mode_ == Mode::Silent) {
            // Closing it would end the client's wait.
            held_.push_back(client);
            continue;
        }
        const std::size_t start = head.find(' ') + 1;
        const std::string body = body_(head.substr(start, head.find(' ', start) - start));
        const std::string answer =
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        // MSG_NOSIGNAL keeps a client that has already left from raising SIGPIPE.
        send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(client);
    }
}

} // namespace corvane_test
