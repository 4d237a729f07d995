// MessageQueue: the first-in first-out queue of packet records between the
// host's thread and a connection thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "net/packet_record.h"

// A ring of kSlotCount slots: the oldest record sits at the head, the newer
// ones follow it round the ring, so that taking one moves nothing. The queue
// owns the records it holds. Changed only under its owner's lock; the count
// may be read without it.
class MessageQueue {
  public:
    static constexpr int kSlotCount = 10240;

    MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Appends the record at the end and returns true; a null record is
    // ignored (true as well). A full queue refuses the record: false, and the
    // record is destroyed.
    bool addMessage(std::unique_ptr<PacketRecord> record);
    // The number of records held.
    int hasMessages() const { return count.load(); }
    bool isFull() const { return count.load() >= kSlotCount; }
    // Removes and returns the oldest record; null when the queue is empty.
    std::unique_ptr<PacketRecord> getNextMessage();
    // Destroys every record held.
    void clear();

  private:
    std::atomic<int> count{0};
    int head_ = 0;
    std::array<std::unique_ptr<PacketRecord>, kSlotCount> slots;
};
