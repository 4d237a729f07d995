// SocketSender: the thread that writes the session's queued packets.
#pragma once

#include <atomic>
#include <mutex>

#include <commoncpp/thread.h>

#include "text/string.h"

class CCVSocket;

// The sender thread: writes the session's queued packets, one per pass.
class SocketSender : public ost::Thread {
  public:
    explicit SocketSender(CCVSocket& session);
    // Stops the thread (it ends at its next sleep, never holding the
    // outgoing-queue lock) and waits for it.
    ~SocketSender() override;

    // A copy of the text of the last packet written, a log-on's password
    // masked, taken under the outgoing-queue lock.
    String lastSentText() const;
    void start();
    void stop() { stopping_.store(true); }

  protected:
    // The sender loop.
    void run() override;

  private:
    void sendOnce();

    CCVSocket& session_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    String lastSent;
};
