#include "net/ccv_socket.h"

#include <cxxabi.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "core/counted_line.h"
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

// A server that stops reading fills the outgoing queue: every packet after
// that is refused, and the console would say so for each.
CountedLine sendQueueFull("Send queue full, packet not sent", 1.0f);
// A line longer than the buffer is cut; its rest is never a packet.
CountedLine longLineCut("Line longer than 1023 characters cut, its rest dropped", 1.0f);

// The start of a packet text that a console line names.
constexpr int kNamedTextLength = 40;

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
    {
        std::lock_guard<std::mutex> guard(*lock);
        if (!outgoing_->isFull()) {
            outgoing_->addMessage(std::move(record));
            return true;
        }
    }
    sendQueueFull.count(std::string(record->text, strnlen(record->text, kNamedTextLength)));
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
    const int stored = readLine(buffer, kLineBufferSize);
    const bool filled = stored == kLineBufferSize - 1 && buffer[stored - 1] != '\n';
    // Input pending but nothing to read: the server closed or reset the
    // connection; so it did too when it ended a long line's rest.
    if (stored == 0 || (filled && !dropRestOfLine(buffer, stored))) {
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

bool CCVSocket::dropRestOfLine(char* buffer, int stored)
{
    char rest[kLineBufferSize];
    long dropped = 0;
    int piece = 0;
    do {
        piece = readLine(rest, kLineBufferSize);
        if (piece == 0)
            return false;
        dropped += piece;
    } while (rest[piece - 1] != '\n');
    // A line of exactly 1023 characters leaves only its end behind, and one
    // of 1022 the LF of its CR LF: nothing of such a line is lost.
    const bool onlyLf = dropped == 1;
    const bool onlyCrLf = dropped == 2 && rest[0] == '\r';
    if (onlyLf && buffer[stored - 1] == '\r')
        buffer[stored - 1] = '\0';
    if (!onlyLf && !onlyCrLf)
        longLineCut.count(std::string(buffer, kNamedTextLength));
    return true;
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
