#include "net/dispatch.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/console.h"
#include "core/host_thread.h"
#include "net/ccv_socket.h"
#include "net/session.h"

namespace {

PacketRoutes routes;

// A frame spends at most this long on received packets; the rest wait for
// the next frame, in order.
constexpr std::chrono::microseconds kFrameBudget{1000};

} // namespace

void InstallPacketRoutes(const PacketRoutes& given)
{
    routes = given;
}

PacketHandler HandlerFor(const PacketRecord& packet)
{
    switch (packet.packetClass) {
    case 3: return routes.position;
    case 4: return routes.controller;
    case 1:
    case 2:
        for (int i = 0; i < routes.rowCount; ++i)
            if (std::strncmp(packet.text, routes.rows[i].code, 3) == 0)
                return routes.rows[i].handler;
        return nullptr;
    default: return nullptr;
    }
}

namespace {

// The oldest received record, or null when there is none or taking it
// failed (the record then stays for the next frame).
std::unique_ptr<PacketRecord> takeNext(CCVSocket& socket)
{
    try {
        if (socket.incoming().hasMessages() == 0)
            return nullptr;
    } catch (...) {
        ConsolePrint("hasMessages - Corvane: Exception caught.");
        return nullptr;
    }
    // The queued record itself is handed on: nothing else holds it once it
    // is off the queue, so no copy is needed.
    std::lock_guard<std::mutex> guard(*IncomingQueueLock());
    try {
        return socket.incoming().getNextMessage();
    } catch (...) {
        ConsolePrint("****> getNextMessage - Corvane: Exception caught. Notify author.");
        return nullptr;
    }
}

CCVSocket* connectedSession()
{
    CCVSocket* socket = ServerSession();
    return socket != nullptr && socket->isConnected() ? socket : nullptr;
}

} // namespace

bool handleIncomingMessage()
{
    CCVSocket* socket = connectedSession();
    if (socket == nullptr)
        return false;
    std::unique_ptr<PacketRecord> packet = takeNext(*socket);
    if (!packet)
        return false;
    DispatchPacket(*packet);
    return true;
}

void handleIncomingMessages()
{
    // The session is asked once a frame, not once a packet: a backlog is
    // taken in one run.
    CCVSocket* socket = connectedSession();
    if (socket == nullptr)
        return;
    const auto start = std::chrono::steady_clock::now();
    while (std::unique_ptr<PacketRecord> packet = takeNext(*socket)) {
        DispatchPacket(*packet);
        // A handler may have closed the session ("$!!"): nothing more is
        // taken from it then.
        if (ServerSession() != socket || std::chrono::steady_clock::now() - start >= kFrameBudget)
            return;
    }
}

void DispatchPacket(PacketRecord& packet)
{
    CORVANE_ASSERT_HOST_THREAD();
    if (packet.packetClass == 1 || packet.packetClass == 2)
        std::memcpy(packet.code, packet.text, 3);
    if (PacketHandler handler = HandlerFor(packet))
        handler(packet);
}
