// The server session: one TCP connection to the network server with its
// reader thread (CCVSocket) and its sender thread (SocketSender).
//
// The host's thread never touches the socket: it puts packet records on the
// outgoing queue and takes received ones from the incoming queue. Each queue
// is changed only under its own lock, and no thread ever holds both locks.
// The session and sender pointers change only on the host's thread, after
// the threads that use them have stopped.
#pragma once

#include <memory>
#include <mutex>

#include "net/packet_record.h"
#include "text/string.h"

class CCVSocket;

// Pauses of both loops between passes, and the reader's longest wait for
// data before it looks at its stop flag again.
constexpr int kThreadPassMilliseconds = 50;
constexpr int kReaderWaitMilliseconds = 100;
constexpr int kConnectMilliseconds = 3000;

// Creates and releases the incoming-queue and outgoing-queue locks.
void CreateServerQueueLocks();
void ReleaseServerQueueLocks();
// The locks (null outside DLLInit .. DLLKill).
std::mutex* IncomingQueueLock();
std::mutex* OutgoingQueueLock();

bool ServerSessionExists();
bool ServerSessionConnected();
// True once the server closed or reset the connection (or a write failed)
// and every line received before has been handled: the session is over.
bool ServerConnectionLost();
bool SenderExists();
// The session, or null.
CCVSocket* ServerSession();
// Reader and sender threads started and not yet ended (0 once both have
// ended).
int ServerThreadsRunning();

// What OpenServerSession did.
enum class SessionOpening {
    Opened,       // connected, both threads started, the log-on queued
    OpenedIdle,   // connected, but no sender could be made: no threads
    AlreadyOpen,  // a session existed: nothing done
    NotConnected, // no queue locks, not an IPv4 address, or no connection
};
// Opens the connection to the server address (dotted IPv4), starts both
// threads, queues the log-on packet and calls the connected hook. Does
// nothing while a session exists.
SessionOpening OpenServerSession(const char* address, std::unique_ptr<PacketRecord> logon);
// Called on the host's thread once a connection is made.
void SetSessionConnectedHook(void (*hook)());
// Stops the sender, then the reader, and closes the connection. Sends
// nothing: the server learns of it from the closed connection.
void CloseServerSession();

// Queues a copy of the packet when a session exists; false when none.
bool SendToServer(const PacketRecord& packet);
// The text of the last packet the sender wrote; empty without a sender.
String LastSentText();

constexpr const char* kConnectFailedText =
    "FAILED TO CONNECT TO SERVER - check your Internet connection and if server IP is active";
