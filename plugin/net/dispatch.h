// The dispatcher: hands received packets to their handlers, one per frame.
#pragma once

#include "net/packet_record.h"

// A packet handler: runs on the host's thread inside its own guard.
using PacketHandler = void (*)(const PacketRecord& packet);

// Takes the oldest received packet, if any, and calls its handler; called
// once per frame by the idle loop while the session is connected.
void handleIncomingMessage();

// The handler the dispatcher calls for a packet, or null when the packet is
// ignored (class 0, a code not in the table, or a code that is accepted
// without action).
PacketHandler HandlerFor(const PacketRecord& packet);

// Names the packet's code and hands it to its handler.
void DispatchPacket(PacketRecord& packet);
