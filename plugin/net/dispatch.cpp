#include "net/dispatch.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/plugin.h"
#include "net/ccv_socket.h"
#include "net/service_packets.h"
#include "net/session.h"
#include "traffic/traffic_list.h"
#include "ui/console.h"

namespace {

struct DispatchEntry {
    const char* code;
    PacketHandler handler;
};

// In the order of comparison. A null handler accepts the code without
// action: "#CD", "#DL" and "#TD" always, the others while the subsystem
// that handles them has no handler here.
// clang-format off
const DispatchEntry kDispatchTable[] = {
    {"#TM", nullptr},      // text messages
    {"#DA", nullptr},      // controller leaves
    {"#CD", nullptr},
    {"#WD", nullptr},      // winds
    {"#CV", &handleCV},    // aircraft information
    {"#DL", nullptr},
    {"#TD", nullptr},
    {"$ER", &handleER},
    {"$PI", &handlePI},
    {"$PO", &handlePO},
    {"$!!", &handleKill},
    {"$AR", nullptr},      // METAR reply, then the winds request
    {"$CQ", &handleCQ},
};
// clang-format on

// Class 3 ("@") and class 4 ("%") go to the traffic list and the ATC list.
constexpr PacketHandler kPositionHandler = &handleAT;
constexpr PacketHandler kControllerHandler = nullptr;

} // namespace

PacketHandler HandlerFor(const PacketRecord& packet)
{
    switch (packet.packetClass) {
    case 3: return kPositionHandler;
    case 4: return kControllerHandler;
    case 1:
    case 2:
        for (const DispatchEntry& entry : kDispatchTable)
            if (std::strncmp(packet.text, entry.code, 3) == 0)
                return entry.handler;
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
    if (packet.packetClass == 1 || packet.packetClass == 2)
        std::memcpy(packet.code, packet.text, 3);
    if (PacketHandler handler = HandlerFor(packet))
        handler(packet);
}
