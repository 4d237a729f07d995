#include "net/session.h"

#include <arpa/inet.h>
#include <sys/select.h>

#include <new>

#include "core/console.h"
#include "net/ccv_socket.h"
#include "net/connection_thread.h"
#include "net/model_requests.h"
#include "net/socket_sender.h"

namespace {

std::unique_ptr<std::mutex> incomingLock;
std::unique_ptr<std::mutex> outgoingLock;
std::unique_ptr<CCVSocket> session;
std::unique_ptr<SocketSender> sender;
void (*connectedHook)() = nullptr;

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
bool ServerConnectionLost()
{
    return session != nullptr && session->connectionLost() && session->incoming().hasMessages() == 0;
}
bool SenderExists()
{
    return sender != nullptr;
}
CCVSocket* ServerSession()
{
    return session.get();
}
int ServerThreadsRunning()
{
    return net_detail::threadsRunning.load();
}

void SetSessionConnectedHook(void (*hook)())
{
    connectedHook = hook;
}

SessionOpening OpenServerSession(const char* address, std::unique_ptr<PacketRecord> logon)
{
    if (session != nullptr)
        return SessionOpening::AlreadyOpen;
    if (incomingLock == nullptr || outgoingLock == nullptr)
        return SessionOpening::NotConnected;
    if (!isDottedAddress(address)) {
        ConsolePrint("Server address \"%s\" is not an IPv4 address", address);
        ConsolePrint(kConnectFailedText);
        return SessionOpening::NotConnected;
    }
    std::unique_ptr<CCVSocket> socket;
    try {
        socket = std::make_unique<CCVSocket>(address);
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory();
        return SessionOpening::NotConnected;
    } catch (...) {
        ConsolePrint(kConnectFailedText);
        return SessionOpening::NotConnected;
    }
    // The dependency waits with select(), which cannot take a descriptor
    // at or above FD_SETSIZE and would end the whole program.
    if (socket->descriptor() < 0 || socket->descriptor() >= FD_SETSIZE ||
        socket->WaitConnection(kConnectMilliseconds) != 0) {
        ConsolePrint(kConnectFailedText);
        return SessionOpening::NotConnected;
    }
    session = std::move(socket);

    // Without a sender or a log-on record the session stays open without
    // threads.
    try {
        if (logon)
            sender = std::make_unique<SocketSender>(*session);
    } catch (const std::bad_alloc&) {
    }
    if (sender == nullptr) {
        ShowOutOfMemory();
        return SessionOpening::OpenedIdle;
    }
    ReadModelInfoCode();
    ResetModelRequests();
    session->startReader();
    sender->start();
    session->sendMessage(std::move(logon));
    if (connectedHook != nullptr)
        connectedHook();
    return SessionOpening::Opened;
}

void CloseServerSession()
{
    // Both threads are told first and the socket shut down, so that neither
    // can stay blocked on it; then the sender is stopped, then the reader.
    if (session != nullptr)
        session->stop();
    sender.reset();
    session.reset();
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
