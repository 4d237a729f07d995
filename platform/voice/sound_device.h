// The machine's default sound devices through PortAudio, blocking reads and
// writes of 16-bit mono samples at the codec's rate.
#pragma once

#include "platform/voice/audio_device.h"

namespace platform::voice {

class SoundDevice : public CaptureDevice, public PlaybackDevice {
  public:
    enum class Direction { Capture, Playback };
    static std::unique_ptr<SoundDevice> open(Direction direction);
    ~SoundDevice() override;
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;
    bool read(std::int16_t* samples, std::size_t count) override;
    bool write(const std::int16_t* samples, std::size_t count) override;

  private:
    explicit SoundDevice(void* stream) : stream_(stream) {}
    void* stream_;
};

} // namespace platform::voice
