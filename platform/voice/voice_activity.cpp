/*
 * Judges each frame's energy against the noise floor as it stood before that frame, then moves the
 * floor and the hang-over count on.
 */
#include "platform/voice/voice_activity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::voice {

namespace {
constexpr double kMinimumRms = 300.0; // about -40 dB of full scale
constexpr double kAboveFloor = 3.0;   // about 10 dB
} // namespace

bool VoiceActivity::update(const std::int16_t* pcm, std::size_t count)
{
    if (count == 0)
        return hang_ > 0;
    double sum = 0.0;
    int peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(pcm[i]) * pcm[i];
        peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
    }
    const double rms = std::sqrt(sum / static_cast<double>(count));
    // A sample of -32768 would give 100, hence the cap.
    peak_ = static_cast<std::uint32_t>(std::min(99, peak * 100 / 32768));
    const bool loud = rms > kMinimumRms && rms > floor_ * kAboveFloor;
    // Steady noise at RMS 400 counts as loud until the floor has climbed past 133, after about 200
    // frames.
    floor_ = rms < floor_ ? floor_ + (rms - floor_) * 0.5 : floor_ + (rms - floor_) * 0.002;
    // The loud frame and the nine quiet ones after it report speech; the tenth does not.
    if (loud)
        hang_ = kHangOverFrames;
    else if (hang_ > 0)
        --hang_;
    return hang_ > 0;
}

} // namespace platform::voice
