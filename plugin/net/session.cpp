#include "net/session.h"

#include <cxxabi.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "core/host.h"
#include "core/plugin.h"
#include "core/settings.h"
#include "net/ccv_socket.h"
#include "ui/console.h"

namespace {

std::unique_ptr<std::mutex> incomingLock;
std::unique_ptr<std::mutex> outgoingLock;
CCVSocket* session = nullptr;
SocketSender* sender = nullptr;
std::atomic<int> threadsRunning{0};

// A connection thread counts as running from the moment it is started, not
// from when its loop first gets the processor, so that the count is right as
// soon as the session is open. The loop uncounts itself when it ends.
class RunningLoop {
  public:
    RunningLoop() = default;
    ~RunningLoop() { --threadsRunning; }
    RunningLoop(const RunningLoop&) = delete;
    RunningLoop& operator=(const RunningLoop&) = delete;
};

// The dependency's join() returns at once for a thread that has already
// left run(): such a thread marks itself joined and is never reaped, so each
// session would leave its threads' stacks behind, and the object would be
// destroyed without waiting for the thread's last steps. The thread is
// reaped here instead; the dependency's own join then finds nothing to do.
void joinStarted(ost::Thread& thread, bool started)
{
    if (started)
        pthread_join(thread.getId(), nullptr);
}

// Starts a connection thread, counted as running; false when it did not
// start, and then it is not counted.
bool startCounted(ost::Thread& thread)
{
    ++threadsRunning;
    thread.start();
    const bool started = thread.isRunning();
    if (!started)
        --threadsRunning;
    return started;
}

void restBetweenPasses()
{
    ost::Thread::sleep(kThreadPassMilliseconds);
}

// The METAR file of an earlier session must not be taken for a fresh one.
// The path is relative: the file lives under the current directory.
void deleteMetarTempFile()
{
    std::remove("METAR/CVMetarTemp.txt");
}

// The server list holds addresses. A name would make the dependency look it
// up on the host's thread with no time limit, so only the dotted IPv4 form
// is taken.
bool isDottedAddress(const char* address)
{
    in_addr parsed{};
    return address != nullptr && inet_pton(AF_INET, address, &parsed) == 1;
}

} // namespace

// ---------------------------------------------------------------------------
// CCVSocket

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
    bool found = false;
    while (remaining > 0 && !found) {
        const ssize_t peeked = ::recv(so, buffer + stored, static_cast<std::size_t>(remaining), MSG_PEEK);
        if (peeked <= 0)
            break;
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
        if (received <= 0)
            break;
        stored += static_cast<int>(received);
        remaining -= static_cast<int>(received);
    }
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
    if (readLine(buffer, kLineBufferSize) > 0) {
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

void CCVSocket::writeLine(const char* text)
{
    std::ostream& out = *this;
    out.clear();
    out << text << "\r\n";
    out.flush();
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

// ---------------------------------------------------------------------------
// SocketSender

SocketSender::SocketSender(CCVSocket& session) : session_(session) {}

SocketSender::~SocketSender()
{
    stop();
    joinStarted(*this, started_);
}

void SocketSender::start()
{
    started_ = startCounted(*this);
}

String SocketSender::lastSentText() const
{
    std::lock_guard<std::mutex> guard(*OutgoingQueueLock());
    return lastSent;
}

void SocketSender::sendOnce()
{
    std::unique_ptr<PacketRecord> record;
    {
        std::lock_guard<std::mutex> guard(*OutgoingQueueLock());
        record = session_.outgoing().getNextMessage();
        if (record)
            lastSent = record->text;
    }
    // Written outside the lock: a server that stops reading blocks only
    // this thread, never the host's thread queueing its next packet.
    if (record && !session_.stopping())
        session_.writeLine(record->text);
}

void SocketSender::run()
{
    RunningLoop running;
    while (!stopping_.load()) {
        try {
            sendOnce();
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            HostShowNotice("SocketSender - Corvane: Exception caught. Notify author.", 5);
        }
        restBetweenPasses();
    }
}

// ---------------------------------------------------------------------------
// Program-wide session

void CreateServerQueueLocks()
{
    incomingLock = std::make_unique<std::mutex>();
    outgoingLock = std::make_unique<std::mutex>();
}

void ReleaseServerQueueLocks()
{
    incomingLock.reset();
    outgoingLock.reset();
}

std::mutex* IncomingQueueLock()
{
    return incomingLock.get();
}
std::mutex* OutgoingQueueLock()
{
    return outgoingLock.get();
}

bool ServerSessionExists()
{
    return session != nullptr;
}
bool ServerSessionConnected()
{
    return session != nullptr && session->isConnected();
}
bool SenderExists()
{
    return sender != nullptr;
}
CCVSocket* ServerSession()
{
    return session;
}
SocketSender* Sender()
{
    return sender;
}
int ServerThreadsRunning()
{
    return threadsRunning.load();
}

void OpenServerSession(std::unique_ptr<PacketRecord> logon)
{
    if (session != nullptr || incomingLock == nullptr || outgoingLock == nullptr)
        return;
    const char* address = pilot().serverAddress;
    if (!isDottedAddress(address)) {
        ConsolePrint("Server address \"%s\" is not an IPv4 address", address);
        ConsolePrint(kConnectFailedText);
        return;
    }
    std::unique_ptr<CCVSocket> socket;
    try {
        socket = std::make_unique<CCVSocket>(address);
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory();
        return;
    } catch (...) {
        ConsolePrint(kConnectFailedText);
        return;
    }
    // The dependency waits with select(), which cannot take a descriptor
    // at or above FD_SETSIZE and would end the whole program.
    if (socket->descriptor() < 0 || socket->descriptor() >= FD_SETSIZE ||
        socket->WaitConnection(kConnectMilliseconds) != 0) {
        ConsolePrint(kConnectFailedText);
        return;
    }
    session = socket.release();

    // Without a sender or a log-on record the session stays open without
    // threads.
    try {
        if (logon)
            sender = new SocketSender(*session);
    } catch (const std::bad_alloc&) {
    }
    if (sender == nullptr) {
        ShowOutOfMemory();
        return;
    }
    session->startReader();
    sender->start();
    session->sendMessage(std::move(logon));
    deleteMetarTempFile();
}

void CloseServerSession()
{
    // Both threads are told first and the socket shut down, so that neither
    // can stay blocked on it; then the sender is stopped, then the reader.
    if (session != nullptr)
        session->stop();
    if (sender != nullptr) {
        delete sender;
        sender = nullptr;
    }
    if (session != nullptr) {
        delete session;
        session = nullptr;
    }
}

bool SendToServer(const PacketRecord& packet)
{
    if (session == nullptr)
        return false;
    try {
        return session->sendMessage(std::make_unique<PacketRecord>(packet));
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory();
        return false;
    }
}

String LastSentText()
{
    return sender != nullptr ? sender->lastSentText() : String("");
}
