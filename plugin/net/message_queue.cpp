#include "net/message_queue.h"

#include <algorithm>

bool MessageQueue::addMessage(std::unique_ptr<PacketRecord> record)
{
    if (!record)
        return true;
    const int held = count.load();
    if (held >= kSlotCount)
        return false;
    slots[held] = std::move(record);
    count.store(held + 1);
    return true;
}

std::unique_ptr<PacketRecord> MessageQueue::getNextMessage()
{
    const int held = count.load();
    if (held <= 0)
        return nullptr;
    std::unique_ptr<PacketRecord> oldest = std::move(slots[0]);
    std::move(slots.begin() + 1, slots.begin() + held, slots.begin());
    count.store(held - 1);
    return oldest;
}

void MessageQueue::clear()
{
    const int held = count.load();
    for (int i = 0; i < held; ++i)
        slots[i].reset();
    count.store(0);
}
