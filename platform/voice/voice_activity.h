// Marks speech by its energy: a frame is speech when it stands clearly above
// the noise floor (which follows quiet frames quickly and loud ones slowly)
// and above an absolute minimum; speech holds for a short hang-over so that
// the gaps between words are sent too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::voice {

class VoiceActivity {
  public:
    static constexpr int kHangOverFrames = 10; // 200 ms

    bool update(const std::int16_t* pcm, std::size_t count);
    std::uint32_t peakLevel() const { return peak_; } // 0 to 99 of the last frame

  private:
    double floor_ = 0.0;
    int hang_ = 0;
    std::uint32_t peak_ = 0;
};

} // namespace platform::voice
