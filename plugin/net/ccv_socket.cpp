#include "net/ccv_socket.h"

#include <cxxabi.h>

#include <arpa/inet.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/console.h"
#include "core/host.h"
#include "net/connection_thread.h"
#include "net/session.h"

using namespace net_detail;

namespace {

// Moves the message's parts past the `sent` bytes that went out.
void consumeSent(msghdr& message, std::size_t sent)
{
    for (std::size_t i = 0; i < message.msg_iovlen && sent > 0; ++i) {
        iovec& part = message.msg_iov[i];
        const std::size_t taken = std::min(sent, part.iov_len);
        part.iov_base = static_cast<char*>(part.iov_base) + taken;
        part.iov_len -= taken;
        sent -= taken;
    }
}

} // namespace

CCVSocket::CCVSocket(const char* serverAddress)
    : ost::TCPSession(ost::InetHostAddress(serverAddress), kServerPort, kStreamBufferSize),
      outgoing_(std::make_unique<MessageQueue>()), incoming_(std::make_unique<MessageQueue>())
{
}

CCVSocket::~CCVSocket()
{
    // The reader must be gone before the bases end the stream and close the
    // descriptor it waits on.
    stop();
    joinStarted(*this, readerStarted_);
}

void CCVSocket::startReader()
{
    readerStarted_ = startCounted(*this);
}

int CCVSocket::WaitConnection(int milliseconds)
{
    if (waitConnection(static_cast<timeout_t>(milliseconds)) != 0)
        return -1;
    setCompletion(true);
    return 0;
}

void CCVSocket::stop()
{
    if (stopping_.exchange(true))
        return;
    // Wakes a read or a write blocked on the socket; the descriptor itself
    // stays valid until the destructor, so no thread ever waits on a closed
    // one.
    if (so != INVALID_SOCKET)
        ::shutdown(so, SHUT_RDWR);
}

bool CCVSocket::sendMessage(std::unique_ptr<PacketRecord> record)
{
    if (!record)
        return false;
    std::mutex* lock = OutgoingQueueLock();
    if (lock == nullptr)
        return false;
    String refused;
    {
        std::lock_guard<std::mutex> guard(*lock);
        if (outgoing_->isFull())
            refused = String(record->text, 0, 40);
        else
            outgoing_->addMessage(std::move(record));
    }
    if (refused.length() == 0)
        return true;
    ConsolePrint("Send queue full, packet not sent: %s", refused.text());
    return false;
}

int CCVSocket::readLine(char* buffer, int size)
{
    int remaining = size - 1;
    int stored = 0;
    bool found = false, ended = false;
    while (remaining > 0 && !found) {
        const ssize_t peeked = ::recv(so, buffer + stored, static_cast<std::size_t>(remaining), MSG_PEEK);
        if (peeked <= 0) {
            ended = true;
            break;
        }
        ssize_t take = peeked;
        for (ssize_t i = 0; i < peeked; ++i) {
            const char c = buffer[stored + i];
            if (c == '\n' || (c == '\r' && i + 1 < peeked && buffer[stored + i + 1] == '\n')) {
                take = c == '\n' ? i + 1 : i + 2;
                found = true;
                break;
            }
        }
        const ssize_t received = ::recv(so, buffer + stored, static_cast<std::size_t>(take), 0);
        if (received <= 0) {
            ended = true;
            break;
        }
        stored += static_cast<int>(received);
        remaining -= static_cast<int>(received);
    }
    // A line the connection's end cut off is not a packet: it is dropped
    // and the end is reported as for an empty read.
    if (ended)
        stored = 0;
    buffer[stored] = '\0';
    return stored;
}

void CCVSocket::readOnce(char* buffer)
{
    // While the incoming queue is full the lines stay in the socket's
    // buffer; the host's thread takes one record per frame.
    if (incoming_->isFull()) {
        restBetweenPasses();
        return;
    }
    if (!Socket::isPending(Socket::pendingInput, kReaderWaitMilliseconds))
        return;
    if (stopping())
        return;
    // Input pending but nothing to read: the server closed or reset the
    // connection.
    if (readLine(buffer, kLineBufferSize) == 0) {
        markLost();
    } else {
        if (char* end = std::strstr(buffer, "\r\n"))
            *end = '\0';
        auto record = std::make_unique<PacketRecord>(buffer);
        std::memset(buffer, 0, kLineBufferSize);
        // The queue may have filled while this thread waited for the line:
        // the record then waits here for room instead of being lost.
        while (record && !stopping()) {
            {
                std::lock_guard<std::mutex> guard(*IncomingQueueLock());
                if (!incoming_->isFull())
                    incoming_->addMessage(std::move(record));
            }
            if (record)
                restBetweenPasses();
        }
        // More lines may be waiting: the next one is read at once, so that
        // received traffic never waits behind the socket.
        return;
    }
    restBetweenPasses();
}

void CCVSocket::run()
{
    RunningLoop running;
    char buffer[kLineBufferSize] = {};
    while (!stopping()) {
        try {
            readOnce(buffer);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            ConsolePrint("CCVSocket - Corvane: Exception caught. Notify author.");
            std::memset(buffer, 0, sizeof buffer);
            restBetweenPasses();
        }
    }
}

void CCVSocket::markLost()
{
    if (!stopping())
        lost_.store(true);
}

void CCVSocket::writeLine(const char* text)
{
    // Written straight to the socket without SIGPIPE: a write to a
    // connection the server has closed must fail, not end the host. The
    // text and its line end go out together from where they are, so that
    // no copy of a log-on's password is left behind.
    static const char kLineEnd[] = "\r\n";
    iovec parts[2] = {{const_cast<char*>(text), std::strlen(text)},
                      {const_cast<char*>(kLineEnd), sizeof kLineEnd - 1}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    while (parts[1].iov_len > 0) {
        const ssize_t sent = ::sendmsg(so, &message, MSG_NOSIGNAL);
        if (sent <= 0) {
            markLost();
            return;
        }
        consumeSent(message, static_cast<std::size_t>(sent));
    }
}

String CCVSocket::localAddress() const
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    char dotted[INET_ADDRSTRLEN] = "";
    if (getsockname(so, reinterpret_cast<sockaddr*>(&local), &size) == 0)
        inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof dotted);
    return String(dotted);
}
