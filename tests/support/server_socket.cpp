/*
 * The socket and line helpers that the test servers are built from. A server gets its descriptor
 * from listenOnLoopback, which goes through loopbackAddress and so refuses other networks, feeds
 * received bytes to takeLines and stores the lines in a LineLog. The log is the meeting point of
 * two threads: the server adds lines under its mutex while a test waits on its condition variable.
 */
#include "support/server_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <string>

namespace corvane_test {
std::chrono::steady_clock::duration waitDuration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

std::string OwnLoopbackAddress(int index)
{
    // Worked example: process id 1000 and index 3 give n = 16003, rest = 63 and a remainder of 1,
    // hence 127.128.63.2. The modulo keeps n below 4194304, so the second octet stays within 128
    // to 192.
    if (index < 0 || index >= kOwnAddresses)
        throw std::out_of_range("a test has " + std::to_string(kOwnAddresses) + " addresses of its own");
    // From the process id, which no other running test shares (each test is
    // a process of its own, also when several builds run their tests at the
    // same time), in 127.128.0.0 and up: apart from the fixed addresses the
    // tests name. Last octets 1..254.
    const long n = (static_cast<long>(getpid()) % (1L << 18)) * kOwnAddresses + index;
    const long rest = n / 254;
    return "127." + std::to_string(128 + rest / 256) + "." + std::to_string(rest % 256) + "." +
           std::to_string(n % 254 + 1);
}

sockaddr_in loopbackAddress(const std::string& address, int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton returns 1 only for a well-formed dotted address, so host names are refused as
    // well. The top byte is compared in host order.
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 || (ntohl(sa.sin_addr.s_addr) >> 24) != 127)
        throw std::runtime_error("test servers bind only loopback addresses, not " + address);
    return sa;
}

int listenOnLoopback(const std::string& address, int port, int backlog)
{
    const sockaddr_in sa = loopbackAddress(address, port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    const int on = 1;
    // Lets a server bind again while closed connections of an earlier one still linger on the
    // port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0) {
        // Saved first, because close may change errno. On success the descriptor belongs to the
        // caller, who has to close it.
        const int error = errno;
        ::close(fd);
        std::string reason = std::strerror(error);
        if (error == EACCES && port < 1024)
            reason += " (ports below 1024 need root)";
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + reason);
    }
    return fd;
}

int boundPort(int fd)
{
    sockaddr_in sa{};
    socklen_t size = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size) != 0)
        return -1;
    return ntohs(sa.sin_port);
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::string> takeLines(std::string& partial, const char* data, std::size_t size)
{
    // Example: with "#TM" left over and "A\r\n@B" arriving, the result is "#TMA" and "@B" stays in
    // `partial`. A CR whose LF has not come yet waits there too. An empty line is returned as an
    // empty string.
    partial.append(data, size);
    std::vector<std::string> lines;
    std::string::size_type start = 0, end;
    while ((end = partial.find('\n', start)) != std::string::npos) {
        std::string line = partial.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    partial.erase(0, start);
    return lines;
}

void LineLog::add(std::string line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    added_.notify_all();
}

std::vector<std::string> LineLog::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool LineLog::waitForCount(std::size_t count, double seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return added_.wait_for(lock, waitDuration(seconds), [&] { return lines_.size() >= count; });
}

bool LineLog::waitForLine(const std::string& regex, double seconds, std::string* line)
{
    // Compiled before the lock is taken, so adding lines is not held up and a malformed pattern
    // throws std::regex_error straight away.
    const std::regex pattern(regex, std::regex::ECMAScript);
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = [&] {
        // searched_ moves past lines that do not match as well, so a later call does not find
        // them, whatever its pattern. Lines recorded before the call count, since wait_for tests
        // the condition before it sleeps.
        for (; searched_ < lines_.size(); ++searched_) {
            if (std::regex_search(lines_[searched_], pattern)) {
                if (line != nullptr)
                    *line = lines_[searched_];
                ++searched_;
                return true;
            }
        }
        return false;
    };
    return added_.wait_for(lock, waitDuration(seconds), found);
}

} // namespace corvane_test
