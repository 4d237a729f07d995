// CCVSocket: the server connection, whose own thread is the reader, on the
// dependency's TCPSession.
#pragma once

#include <atomic>
#include <memory>

#include <commoncpp/tcp.h>
#include <commoncpp/thread.h>

#include "net/message_queue.h"
#include "net/packet_record.h"
#include "text/string.h"

// The session; its own thread is the reader. The stream part is used for
// writing only; reading goes straight to the socket through readLine.
class CCVSocket : public ost::TCPSession {
  public:
    static constexpr int kServerPort = 6809;
    static constexpr int kStreamBufferSize = 512;
    static constexpr int kLineBufferSize = 1024;

    // Starts connecting to the server address (dotted form) on kServerPort;
    // WaitConnection finishes it.
    explicit CCVSocket(const char* serverAddress);
    // Stops the reader and closes the socket; the records left in both
    // queues are discarded.
    ~CCVSocket() override;

    // Waits at most `milliseconds` for the connection: 0 when made, -1 when
    // refused or not answered in time. Once made, the socket blocks again
    // for the threads' reads and writes.
    int WaitConnection(int milliseconds);
    // Queues a packet for the sender under the outgoing-queue lock; the
    // queue takes ownership. A full queue refuses it; the refusals are
    // counted, and one console line a second at most says how many.
    // False when the record was refused (full queue, no lock).
    bool sendMessage(std::unique_ptr<PacketRecord> record);
    // Reads one line from the socket into `buffer`, at most size - 1 bytes,
    // and returns the number of bytes stored before the NUL; 0 when the
    // connection ended, also in the middle of a line.
    int readLine(char* buffer, int size);

    // Ends both threads' waits: no thread reads or writes the socket after
    // this, and the connection is closed without sending anything.
    void stop();
    bool stopping() const { return stopping_.load(); }
    // Set by the threads when the server closed or reset the connection, or
    // a write failed; the host's thread then ends the session.
    bool connectionLost() const { return lost_.load(); }

    MessageQueue& outgoing() { return *outgoing_; }
    MessageQueue& incoming() { return *incoming_; }
    // Writes one packet text and its CR LF to the socket; a failed write
    // marks the connection lost.
    void writeLine(const char* text);
    // The local end of the connection in dotted form.
    String localAddress() const;
    int descriptor() const { return static_cast<int>(so); }
    // Starts the reader thread.
    void startReader();

  protected:
    // The reader loop.
    void run() override;

  private:
    void readOnce(char* buffer);
    // After a read that filled the buffer without a line end: reads the
    // rest of the line and drops it. False when the connection ended first.
    bool dropRestOfLine(char* buffer, int stored);

    void markLost();

    std::atomic<bool> stopping_{false};
    std::atomic<bool> lost_{false};
    bool readerStarted_ = false;
    std::unique_ptr<MessageQueue> outgoing_;
    std::unique_ptr<MessageQueue> incoming_;
};
