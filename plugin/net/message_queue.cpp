#include "net/message_queue.h"

#include <algorithm>

bool MessageQueue::addMessage(std::unique_ptr<PacketRecord> record)
{
    if (!record)
        return true;
    const int count = count_.load();
    if (count >= kSlotCount)
        return false;
    slots_[count] = std::move(record);
    count_.store(count + 1);
    return true;
}

std::unique_ptr<PacketRecord> MessageQueue::getNextMessage()
{
    const int count = count_.load();
    if (count <= 0)
        return nullptr;
    std::unique_ptr<PacketRecord> oldest = std::move(slots_[0]);
    std::move(slots_.begin() + 1, slots_.begin() + count, slots_.begin());
    count_.store(count - 1);
    return oldest;
}

void MessageQueue::clear()
{
    const int count = count_.load();
    for (int i = 0; i < count; ++i)
        slots_[i].reset();
    count_.store(0);
}
