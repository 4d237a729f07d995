#include "net/socket_sender.h"

#include <cxxabi.h>

#include "core/host.h"
#include "net/ccv_socket.h"
#include "net/connection_thread.h"
#include "net/model_requests.h"
#include "net/session.h"

using namespace net_detail;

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
        // Model packets queued before the server refused them are dropped.
        if (record && IsModelInfoPacket(record->text) && ModelRequestsRefused())
            record.reset();
        // Kept only for the "$ER" 4 echo, which never shows the password:
        // no copy of it stays here.
        if (record) {
            lastSent = record->text;
            MaskLogonPassword(lastSent.text());
        }
    }
    // Written outside the lock: a server that stops reading blocks only
    // this thread, never the host's thread queueing its next packet.
    if (record && !session_.stopping()) {
        session_.writeLine(record->text);
        if (IsModelInfoPacket(record->text))
            NoteModelInfoWritten();
    }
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
