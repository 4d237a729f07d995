/*
 * Reorders one talker's frames in a ring of slots indexed by sequence number. insert() files a
 * frame or refuses it, and next(), called once per playback turn, hands out the frame due, asks
 * for concealment or stays idle. Both work from next_ and last_, which mark where playback stands
 * and so decide what is late.
 */
#include "platform/voice/jitter_buffer.h"

namespace platform::voice {

namespace {
// Distance from a to b on the 16-bit sequence circle.
int ahead(std::uint16_t a, std::uint16_t b)
{
    // The signed result carries the order across the wrap: from 65534 to 1 it is 3, and from 1 to
    // 65534 it is -3.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b - a));
}
} // namespace

void JitterBuffer::clear()
{
    for (Slot& s : slots_)
        s.used = false;
    count_ = 0;
}

std::uint16_t JitterBuffer::oldest() const
{
    bool found = false;
    std::uint16_t best = 0;
    for (const Slot& s : slots_)
        if (s.used && (!found || ahead(s.sequence, best) > 0)) {
            best = s.sequence;
            found = true;
        }
    return best;
}

JitterBuffer::Insert JitterBuffer::insert(std::uint16_t sequence, const std::uint8_t* frame, std::size_t size)
{
    if (playing_ ? ahead(next_, sequence) < 0 : played_ && ahead(last_, sequence) <= 0)
        return Insert::Late;
    // 65536 is a multiple of kCapacity, so the slots follow on unbroken when the sequence wraps.
    Slot& slot = slots_[sequence % kCapacity];
    if (slot.used && slot.sequence == sequence)
        return Insert::Duplicate;
    const std::uint16_t base = playing_ ? next_ : (count_ > 0 ? oldest() : sequence);
    if (ahead(base, sequence) >= static_cast<int>(kCapacity) ||
        ahead(sequence, base) >= static_cast<int>(kCapacity)) {
        // Far from what is held: the talker started afresh; follow it.
        clear();
        playing_ = false;
        waited_ = 0;
    }
    if (!slot.used)
        ++count_;
    slot.used = true;
    slot.sequence = sequence;
    slot.frame.assign(frame, frame + size);
    return Insert::Queued;
}

JitterBuffer::Turn JitterBuffer::next(std::vector<std::uint8_t>& frame)
{
    if (!playing_) {
        if (count_ == 0)
            return Turn::Idle;
        // A lone frame is not held back for good: its first turn brings waited_ to 1 and idles,
        // the second brings it to 2 and starts playing.
        if (count_ < kDepth && ++waited_ < static_cast<int>(kDepth))
            return Turn::Idle;
        playing_ = true;
        next_ = oldest();
        missing_ = 0;
    }
    Slot& slot = slots_[next_ % kCapacity];
    last_ = next_;
    played_ = true;
    ++next_;
    if (slot.used && slot.sequence == last_) {
        frame.swap(slot.frame);
        slot.used = false;
        --count_;
        missing_ = 0;
        return Turn::Frame;
    }
    // With nothing held, three turns are concealed and the fourth goes idle; a gap with later
    // frames waiting does not count towards this.
    if (count_ == 0 && ++missing_ > kTailFrames) {
        playing_ = false;
        waited_ = 0;
        return Turn::Idle;
    }
    return Turn::Missing;
}

} // namespace platform::voice
