// The frames of one talker waiting for their turn to play, in sequence
// order. Playing starts once a few frames are in hand, which absorbs the
// network's unevenness; a frame whose turn is past, or that came before, is
// refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::voice {

class JitterBuffer {
  public:
    static constexpr std::size_t kCapacity = 16; // frames
    static constexpr std::size_t kDepth = 2;     // frames in hand before playing starts
    static constexpr int kTailFrames = 3;        // concealed frames before a silent talker stops

    enum class Insert { Queued, Late, Duplicate };
    Insert insert(std::uint16_t sequence, const std::uint8_t* frame, std::size_t size);

    enum class Turn { Frame, Missing, Idle };
    // The next 20 ms: a frame (into frame), a lost one to conceal, or nothing.
    Turn next(std::vector<std::uint8_t>& frame);

    bool playing() const { return playing_; }

  private:
    struct Slot {
        bool used = false;
        std::uint16_t sequence = 0;
        std::vector<std::uint8_t> frame;
    };
    void clear();
    std::uint16_t oldest() const;

    std::array<Slot, kCapacity> slots_{};
    std::size_t count_ = 0;
    bool playing_ = false;
    std::uint16_t next_ = 0;
    bool played_ = false; // last_ is valid
    std::uint16_t last_ = 0;
    int waited_ = 0;
    int missing_ = 0;
};

} // namespace platform::voice
