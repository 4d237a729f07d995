// The dispatcher: hands received packets to their handlers, one per frame.
#pragma once

#include "net/packet_record.h"

// A packet handler: runs on the host's thread inside its own guard.
using PacketHandler = void (*)(const PacketRecord& packet);

// One row of the code table: a three-character code and its handler. A
// null handler accepts the code without action.
struct DispatchRow {
    const char* code;
    PacketHandler handler;
};

// The routes the dispatcher follows, given once at load: the rows of
// classes 1 and 2 in their order of comparison, and the handlers of class 3
// ("@") and class 4 ("%"). The rows must outlive the plug-in's use of them.
struct PacketRoutes {
    const DispatchRow* rows = nullptr;
    int rowCount = 0;
    PacketHandler position = nullptr;
    PacketHandler controller = nullptr;
};
void InstallPacketRoutes(const PacketRoutes& routes);

// Takes the oldest received packet, if any, and calls its handler; false
// when there was none to take.
bool handleIncomingMessage();
// Handles received packets in order until none is left or the frame's
// budget is spent (at least one is taken); called once per frame by the
// idle loop while the session is connected.
void handleIncomingMessages();

// The handler the dispatcher calls for a packet, or null when the packet is
// ignored (class 0, a code not in the table, or a code that is accepted
// without action).
PacketHandler HandlerFor(const PacketRecord& packet);

// Names the packet's code and hands it to its handler.
void DispatchPacket(PacketRecord& packet);
