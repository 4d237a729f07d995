// Capture from a 16-bit PCM WAV file, in real time and in a loop. Any rate
// and channel count is taken: channels are mixed and the rate converted.
#pragma once

#include "platform/voice/audio_device.h"
#include "platform/voice/frame_pacer.h"

#include <vector>

namespace platform::voice {

class WavCaptureDevice : public CaptureDevice {
  public:
    // Null when the file is missing, not a 16-bit PCM WAV file, or empty.
    static std::unique_ptr<WavCaptureDevice> open(const std::string& path);
    bool read(std::int16_t* samples, std::size_t count) override;

  private:
    explicit WavCaptureDevice(std::vector<std::int16_t> samples) : samples_(std::move(samples)) {}
    std::vector<std::int16_t> samples_;
    std::size_t position_ = 0;
    FramePacer pacer_;
};

// The file's samples at the codec's rate, mono; empty when it cannot be read.
std::vector<std::int16_t> readWavFile(const std::string& path);

} // namespace platform::voice
