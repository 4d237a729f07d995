#include "support/test_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane_test {

TestServer::TestServer(const std::string& address, int port)
{
    listener_ = listenOnLoopback(address, port, 4);
    thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer()
{
    stop_ = true;
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    dropClient();
    ::close(listener_);
}

void TestServer::dropClient()
{
    if (client_ >= 0)
        ::close(client_);
    client_ = -1;
}

void TestServer::serve()
{
    char data[4096];
    while (!stop_) {
        int client;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            client = client_;
        }
        pollfd watched{client >= 0 ? client : listener_, POLLIN, 0};
        if (::poll(&watched, 1, 20) <= 0)
            continue;
        if (client < 0) {
            const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            client_ = accepted;
            ++connections_;
            clientClosed_ = false;
            partial_.clear();
            changed_.notify_all();
            continue;
        }
        const ssize_t got = ::recv(client, data, sizeof data, 0);
        std::lock_guard<std::mutex> lock(mutex_);
        if (got <= 0) {
            if (client_ == client) {
                dropClient();
                clientClosed_ = true;
            }
        } else {
            for (std::string& line : takeLines(partial_, data, static_cast<std::size_t>(got)))
                log_.add(std::move(line));
        }
        changed_.notify_all();
    }
}

bool TestServer::waitForClient(double seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, waitDuration(seconds), [this] { return client_ >= 0; });
}

bool TestServer::hasClient() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return client_ >= 0;
}

int TestServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

bool TestServer::sendRaw(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ < 0)
        return false;
    return ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void TestServer::closeClient()
{
    // The serving thread sees the end and closes the descriptor itself, so
    // that it never reads from a closed one.
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ >= 0)
        ::shutdown(client_, SHUT_RDWR);
}

void TestServer::resetClient()
{
    // With a zero linger the serving thread's close sends a reset instead
    // of an orderly end; the shut read side wakes that thread.
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ < 0)
        return;
    const linger abort = {1, 0};
    ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::shutdown(client_, SHUT_RD);
}

bool TestServer::waitForClientClosed(double seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, waitDuration(seconds), [this] { return clientClosed_; });
}

SilentServer::SilentServer(const std::string& address, int port)
{
    listener_ = listenOnLoopback(address, port, 0);
    const sockaddr_in sa = loopbackAddress(address, port);
    // Connections are made until one stays pending: from then on the
    // backlog is full and the listener answers nobody.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
            continue;
        pollfd watched{fd, POLLOUT, 0};
        if (::poll(&watched, 1, 300) == 0)
            return;
    }
    throw std::runtime_error("the backlog of " + address + " does not fill");
}

SilentServer::~SilentServer()
{
    for (int fd : fillers_)
        ::close(fd);
    ::close(listener_);
}

} // namespace corvane_test
