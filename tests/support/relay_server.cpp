/*
 * One background thread does all the relaying: it polls the listener and the clients, cuts what
 * arrives into lines and hands them to handleLine, which learns the sender's callsign, records the
 * line and picks who gets it. Test threads meet it through log_, which has its own lock, and the
 * atomic stop_. In the independent style a line passes independentAnswers first, which can keep it
 * from being relayed.
 */
#include "support/relay_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/packet_text.h"

namespace corvane_test {

RelayServer::RelayServer(const std::string& address, ServerStyle style) : style_(style)
{
    // The listener comes first: when it cannot be made, the constructor throws before a thread
    // exists that would have to be joined.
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

void RelayServer::serve()
{
    while (!stop_) {
        // Rebuilt every round because clients_ changes; a client accepted below is first polled in
        // the next round. The 50 ms limit on the poll bounds how long the destructor waits for
        // stop_ to be noticed.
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
            endClient(fds[i].fd);
        }
    }
}

void RelayServer::receive(int fd, const char* data, std::size_t size)
{
    for (const std::string& line : takeLines(clients_[fd].partial, data, size))
        handleLine(fd, line);
}

void RelayServer::handleLine(int fd, const std::string& line)
{
    Client& client = clients_[fd];
    const std::string code = packetCode(line);
    const bool logOn = code == "#AP" || code == "#AA";
    if (logOn) {
        client.callsign = packetField(line, 0);
        client.pilot = code == "#AP";
        client.userId = packetField(line, 2);
    }
    // Recorded before the style check and the relaying, so refused lines and log-ons are in the
    // log too.
    log_.add((client.callsign.empty() ? "?" : client.callsign) + "> " + line);
    if (style_ == ServerStyle::Independent && !independentAnswers(fd, line))
        return;
    if (line.empty() || logOn)
        return;
    if (line[0] == '@' || line[0] == '%')
        relay(fd, line, "*");
    else if (line[0] == '#' || line[0] == '$')
        relay(fd, line, packetField(line, 1));
}

bool RelayServer::independentAnswers(int fd, const std::string& line)
{
    Client& client = clients_[fd];
    // The refusal of the previous line arrives after this one.
    for (const std::string& refusal : client.heldRefusals)
        sendAll(fd, refusal + "\r\n");
    client.heldRefusals.clear();
    const std::string code = packetCode(line);
    if (!line.empty() && (line[0] == '#' || line[0] == '$') && !IndependentServerKnows(code)) {
        client.heldRefusals.push_back(SyntaxErrorLine(client.callsign));
        return false;
    }
    if (code == "#AP")
        for (const std::string& greeting : GreetingLines(client.callsign))
            sendAll(fd, greeting + "\r\n");
    return true;
}

void RelayServer::endClient(int fd)
{
    // A copy, because the entry is erased before relay runs; otherwise relay would still find the
    // closed descriptor in clients_.
    const Client client = clients_[fd];
    ::close(fd);
    clients_.erase(fd);
    if (style_ == ServerStyle::Independent && client.pilot && !client.callsign.empty())
        relay(fd, PilotLeftLine(client.callsign, client.userId), "*");
}

void RelayServer::relay(int from, const std::string& line, const std::string& recipient)
{
    const bool everyone = recipient == "*" || recipient == "*P";
    // A client that has not logged on gets nothing, not even a broadcast, and the sender does not
    // get its own line back.
    for (const auto& client : clients_)
        if (client.first != from && !client.second.callsign.empty() &&
            (everyone || client.second.callsign == recipient))
            sendAll(client.first, line + "\r\n");
}

} // namespace corvane_test
