/*
 * Accepts a single connection on a thread of its own and holds it open, unread, until destruction.
 */
#include "support/deaf_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/server_socket.h"

namespace corvane_test {

DeafServer::DeafServer(const std::string& address)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The buffer size is set before listening so that the accepted socket inherits it.
    const int one = 1, small = 2048;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kServerPort);
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 1) != 0)
        throw std::runtime_error("cannot listen on " + address);
    thread_ = std::thread([this] { client_ = ::accept(listener_, nullptr, nullptr); });
}

DeafServer::~DeafServer()
{
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown has to come first: on Linux it ends an accept that is still waiting, which then
    // leaves client_ at -1.
    thread_.join();
    if (client_ >= 0)
        ::close(client_);
    ::close(listener_);
}

} // namespace corvane_test
