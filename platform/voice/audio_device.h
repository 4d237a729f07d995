// Where voice is heard and spoken: the machine's sound devices (PortAudio),
// or WAV files for machines without sound and for tests. Devices work at
// the codec's rate, mono, 16-bit, and block like real devices: a read or a
// write of one frame takes one frame's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::voice {

class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    // Fills count samples, waiting until they are due. False when the device failed.
    virtual bool read(std::int16_t* samples, std::size_t count) = 0;
};

class PlaybackDevice {
  public:
    virtual ~PlaybackDevice() = default;
    virtual bool write(const std::int16_t* samples, std::size_t count) = 0;
};

// From now on capture reads the WAV file capture (looping) and playback
// writes what would be heard to the WAV file playback. An empty name means
// that there is no such device.
void useFileDevices(const std::string& capture, const std::string& playback);
// Back to the machine's sound devices (the start-up choice).
void useSoundDevices();

// Null when the device cannot be opened.
std::unique_ptr<CaptureDevice> openCaptureDevice();
std::unique_ptr<PlaybackDevice> openPlaybackDevice();

enum class DeviceCheck { FullDuplex, HalfDuplex, Missing };
// Whether both devices can be opened, and opened together. Creates, changes
// and plays nothing.
DeviceCheck checkDevices();

} // namespace platform::voice
