#include "support/relay_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>

namespace corvane_test {

RelayServer::RelayServer(const std::string& address)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(kPort);
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1 ||
        (ntohl(where.sin_addr.s_addr) >> 24) != 127)
        throw std::runtime_error("relay server: not a loopback address: " + address);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener_, 8) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("relay server: cannot listen on " + address);
    }
    thread_ = std::thread([this] { serve(); });
}

RelayServer::~RelayServer()
{
    stop_ = true;
    thread_.join();
    for (const auto& client : clients_)
        ::close(client.first);
    ::close(listener_);
}

void RelayServer::sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

void RelayServer::serve()
{
    while (!stop_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& client : clients_)
                fds.push_back({client.first, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                clients_[fd] = Client{};
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char chunk[4096];
            const ssize_t got = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
            if (got > 0) {
                receive(fds[i].fd, chunk, static_cast<std::size_t>(got));
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ::close(fds[i].fd);
            clients_.erase(fds[i].fd);
            changed_.notify_all();
        }
    }
}

void RelayServer::receive(int fd, const char* data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string& partial = clients_[fd].partial;
    partial.append(data, size);
    std::string::size_type end;
    while ((end = partial.find('\n')) != std::string::npos) {
        std::string line = partial.substr(0, end);
        partial.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        handleLine(fd, line);
    }
}

// Field n (0 = the first after the code) of a '#' or '$' packet.
static std::string fieldOf(const std::string& line, int n)
{
    std::string::size_type start = 3;
    for (int i = 0; i < n; ++i) {
        start = line.find(':', start);
        if (start == std::string::npos)
            return "";
        ++start;
    }
    const std::string::size_type end = line.find(':', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void RelayServer::handleLine(int fd, const std::string& line)
{
    Client& client = clients_[fd];
    if (line.compare(0, 3, "#AP") == 0)
        client.callsign = fieldOf(line, 0);
    lines_.push_back((client.callsign.empty() ? "?" : client.callsign) + "> " + line);
    changed_.notify_all();
    if (line.empty() || line.compare(0, 3, "#AP") == 0)
        return;
    if (line[0] == '@')
        relay(fd, line, "*");
    else if (line[0] == '#' || line[0] == '$')
        relay(fd, line, fieldOf(line, 1));
}

void RelayServer::relay(int from, const std::string& line, const std::string& recipient)
{
    const bool everyone = recipient == "*" || recipient == "*P";
    for (const auto& client : clients_)
        if (client.first != from && !client.second.callsign.empty() &&
            (everyone || client.second.callsign == recipient))
            sendAll(client.first, line + "\r\n");
}

bool RelayServer::sendTo(const std::string& callsign, const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& client : clients_)
        if (client.second.callsign == callsign) {
            sendAll(client.first, line + "\r\n");
            return true;
        }
    return false;
}

std::vector<std::string> RelayServer::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

int RelayServer::clientCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(clients_.size());
}

bool RelayServer::waitForLine(const std::string& regex, double seconds, std::string* line)
{
    const std::regex re(regex);
    std::unique_lock<std::mutex> lock(mutex_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        for (; searched_ < lines_.size(); ++searched_)
            if (std::regex_search(lines_[searched_], re)) {
                if (line != nullptr)
                    *line = lines_[searched_];
                ++searched_;
                return true;
            }
        if (changed_.wait_until(lock, end) == std::cv_status::timeout && searched_ >= lines_.size())
            return false;
    }
}

} // namespace corvane_test
