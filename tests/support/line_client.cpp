/*
 * Connects on the caller's thread, then hands receiving to a thread of its own that splits the
 * bytes into lines and logs them for the waiting calls. That thread polls for 20 ms at a time, so
 * that it soon notices stop_.
 */
#include "support/line_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane_test {

LineClient::LineClient(const std::string& address, int port)
{
    const sockaddr_in sa = loopbackAddress(address, port);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("cannot connect to " + address + ":" + std::to_string(port));
    }
    thread_ = std::thread([this] {
        // Lives across reads, to carry a line whose end has not arrived yet.
        std::string partial;
        char data[4096];
        while (!stop_) {
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0)
                continue;
            const ssize_t got = ::recv(fd_, data, sizeof data, 0);
            if (got <= 0) {
                closed_ = true;
                return;
            }
            for (std::string& line : takeLines(partial, data, static_cast<std::size_t>(got)))
                log_.add(std::move(line));
        }
    });
}

LineClient::~LineClient()
{
    stop_ = true;
    // Joined before the descriptor is closed, because the thread still polls it.
    thread_.join();
    ::close(fd_);
}

void LineClient::close()
{
    ::shutdown(fd_, SHUT_RDWR);
}

} // namespace corvane_test
