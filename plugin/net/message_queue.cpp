/*
 * Keeps packet records in a ring: addMessage fills the first free slot behind the records held,
 * getNextMessage empties the head slot and moves the head on, and both wrap through nextSlot.
 */
#include "net/message_queue.h"

namespace {

int nextSlot(int slot, int steps)
{
    // From slot 10239 one step leads back to slot 0.
    return (slot + steps) % MessageQueue::kSlotCount;
}

} // namespace

bool MessageQueue::addMessage(std::unique_ptr<PacketRecord> record)
{
    if (!record)
        return true;
    const int held = count.load();
    if (held >= kSlotCount)
        return false;
    slots[static_cast<std::size_t>(nextSlot(head_, held))] = std::move(record);
    // Counted once the slot is filled, since the count is read without the lock.
    count.store(held + 1);
    return true;
}

std::unique_ptr<PacketRecord> MessageQueue::getNextMessage()
{
    const int held = count.load();
    if (held <= 0)
        return nullptr;
    std::unique_ptr<PacketRecord> oldest = std::move(slots[static_cast<std::size_t>(head_)]);
    head_ = nextSlot(head_, 1);
    count.store(held - 1);
    return oldest;
}

void MessageQueue::clear()
{
    const int held = count.load();
    for (int i = 0; i < held; ++i)
        slots[static_cast<std::size_t>(nextSlot(head_, i))].reset();
    head_ = 0;
    count.store(0);
}
