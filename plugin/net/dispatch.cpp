#include "net/dispatch.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/console.h"
#include "core/host_thread.h"
#include "net/ccv_socket.h"
#include "net/session.h"

namespace {

PacketRoutes routes;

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

void handleIncomingMessage()
{
    CCVSocket* socket = ServerSession();
    if (socket == nullptr || !socket->isConnected())
        return;
    try {
        if (socket->incoming().hasMessages() == 0)
            return;
    } catch (...) {
        ConsolePrint("hasMessages - Corvane: Exception caught.");
        return;
    }

    std::unique_ptr<PacketRecord> packet;
    {
        std::lock_guard<std::mutex> guard(*IncomingQueueLock());
        std::unique_ptr<PacketRecord> queued;
        try {
            queued = socket->incoming().getNextMessage();
        } catch (...) {
            ConsolePrint("****> getNextMessage - Corvane: Exception caught. Notify author.");
            return;
        }
        if (!queued)
            return;
        try {
            packet = std::make_unique<PacketRecord>(queued->text);
        } catch (const std::bad_alloc&) {
        }
    }
    if (!packet) {
        ShowOutOfMemory();
        return;
    }

    DispatchPacket(*packet);
}

void DispatchPacket(PacketRecord& packet)
{
    CORVANE_ASSERT_HOST_THREAD();
    if (packet.packetClass == 1 || packet.packetClass == 2)
        std::memcpy(packet.code, packet.text, 3);
    if (PacketHandler handler = HandlerFor(packet))
        handler(packet);
}
