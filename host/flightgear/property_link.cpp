#include "host/flightgear/property_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace host::flightgear {
namespace {

// FlightGear answers a round within one of its frames. While it loads
// scenery or new models in software rendering a frame can take tens of
// seconds; a FlightGear that has ended closes the connection at once.
constexpr int kAnswerMillis = 60000;
// A FlightGear that is stalled does not accept: a connection attempt is
// given up after this.
constexpr int kConnectMillis = 1000;
// Waits are cut into slices this long so that the link stops promptly.
constexpr int kSliceMillis = 100;
constexpr auto kRoundPause = std::chrono::milliseconds(100);
constexpr auto kRetryPause = std::chrono::seconds(1);

// A connected socket, or -1.
int connectTo(const std::string& address, int port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int error = 0;
    socklen_t size = sizeof error;
    pollfd p{fd, POLLOUT, 0};
    const bool connected = (connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 ||
                            (errno == EINPROGRESS && poll(&p, 1, kConnectMillis) == 1 &&
                             getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)) &&
                           fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (!connected) {
        close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads `count` lines (without their CR LF) within the time-out, or until
// `stop` is set.
bool readLines(int fd, std::size_t count, std::vector<std::string>& lines, const std::atomic<bool>& stop)
{
    std::string partial;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMillis);
    char buffer[4096];
    while (lines.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || stop)
            return false;
        const int ready = poll(&p, 1, static_cast<int>(std::min<long>(left.count(), kSliceMillis)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        partial.append(buffer, static_cast<std::size_t>(n));
        for (auto nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
            std::string line = partial.substr(0, nl);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            partial.erase(0, nl + 1);
        }
    }
    return lines.size() == count;
}

std::string oneLine(std::string s)
{
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

} // namespace

PropertyLink::PropertyLink(std::string address, int port, std::vector<std::string> paths)
    : address_(std::move(address)), port_(port), paths_(std::move(paths))
{
    snapshot_.values.resize(paths_.size());
    thread_ = std::thread([this] { run(); });
}

PropertyLink::~PropertyLink()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    stopping_ = true;
    wake_.notify_all();
    thread_.join();
}

PropertyLink::Snapshot PropertyLink::snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshot_;
}

void PropertyLink::set(const std::string& path, const std::string& value)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writes_.emplace_back(oneLine(path), oneLine(value));
    }
    wake_.notify_all();
}

void PropertyLink::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        lock.unlock();
        const int fd = connectTo(address_, port_);
        // "data" makes every get answer with the bare value on one line.
        bool up = fd >= 0 && sendAll(fd, "data\r\n");
        while (up) {
            up = round(fd);
            lock.lock();
            snapshot_.connected = up;
            const bool stopping = stop_ || wake_.wait_for(lock, kRoundPause, [this] { return stop_; });
            lock.unlock();
            if (stopping)
                break;
        }
        if (fd >= 0)
            close(fd);
        lock.lock();
        snapshot_.connected = false;
        wake_.wait_for(lock, kRetryPause, [this] { return stop_; });
    }
}

// One round: the queued writes, then a get of every path.
bool PropertyLink::round(int fd)
{
    std::string request;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [path, value] : writes_)
            request += "set " + path + " " + value + "\r\n";
        writes_.clear();
    }
    for (const std::string& path : paths_)
        request += "get " + path + "\r\n";
    std::vector<std::string> lines;
    if (!sendAll(fd, request) || !readLines(fd, paths_.size(), lines, stopping_))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_.values = std::move(lines);
    ++snapshot_.rounds;
    return true;
}

} // namespace host::flightgear
