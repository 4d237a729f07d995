// Playback into a WAV file (16-bit PCM, mono, the codec's rate): in real
// time, silence included. The header's sizes are completed when the device
// closes.
#pragma once

#include "platform/voice/audio_device.h"
#include "platform/voice/frame_pacer.h"

#include <cstdio>

namespace platform::voice {

class WavPlaybackDevice : public PlaybackDevice {
  public:
    static std::unique_ptr<WavPlaybackDevice> open(const std::string& path);
    ~WavPlaybackDevice() override;
    bool write(const std::int16_t* samples, std::size_t count) override;

  private:
    explicit WavPlaybackDevice(std::FILE* file) : file_(file) {}
    std::FILE* file_;
    std::uint32_t dataBytes_ = 0;
    bool failed_ = false;
    FramePacer pacer_;
};

// Bytes of a WAV header for mono 16-bit samples at rate, dataBytes long.
std::string wavHeader(std::uint32_t dataBytes, std::uint32_t rate);

} // namespace platform::voice
