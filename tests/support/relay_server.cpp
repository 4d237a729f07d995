#include "support/relay_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane_test {

RelayServer::RelayServer(const std::string& address)
{
    listener_ = listenOnLoopback(address, kPort, 8);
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
        for (const auto& client : clients_)
            fds.push_back({client.first, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients_[fd] = Client{};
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
            ::close(fds[i].fd);
            clients_.erase(fds[i].fd);
        }
    }
}

void RelayServer::receive(int fd, const char* data, std::size_t size)
{
    for (const std::string& line : takeLines(clients_[fd].partial, data, size))
        handleLine(fd, line);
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
    log_.add((client.callsign.empty() ? "?" : client.callsign) + "> " + line);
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

} // namespace corvane_test
