/*
 * Opens capture and playback devices according to one process-wide choice: a pair of WAV files or
 * the machine's sound devices. The choice is replaced under a mutex, and the open and check
 * functions work on a copy of it, so a device already open is not switched by a later change. The
 * check opens devices as real use does, except for the playback file, which it probes without
 * opening it as a device.
 */
#include "platform/voice/audio_device.h"

#include "platform/voice/sound_device.h"
#include "platform/voice/wav_capture_device.h"
#include "platform/voice/wav_playback_device.h"

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::voice {

namespace {

struct Choice {
    bool files = false;
    std::string capture;
    std::string playback;
};

std::mutex choiceMutex;
Choice choice;

Choice current()
{
    std::lock_guard<std::mutex> lock(choiceMutex);
    return choice;
}

// Whether a playback file could be written, without changing it.
bool canWrite(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) && access(path.c_str(), W_OK) == 0;
    // O_EXCL makes this fail if a file has appeared since the stat, so the unlink below removes
    // only a file that this call created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    close(fd);
    unlink(path.c_str());
    return true;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    // A file that does not exist has no inode to compare, so the names decide. Otherwise two links
    // to one file, or two spellings of its path, count as the same file.
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

void useFileDevices(const std::string& capture, const std::string& playback)
{
    std::lock_guard<std::mutex> lock(choiceMutex);
    choice = {true, capture, playback};
}

void useSoundDevices()
{
    std::lock_guard<std::mutex> lock(choiceMutex);
    choice = {};
}

std::unique_ptr<CaptureDevice> openCaptureDevice()
{
    const Choice c = current();
    if (c.files)
        return c.capture.empty() ? nullptr : WavCaptureDevice::open(c.capture);
    return SoundDevice::open(SoundDevice::Direction::Capture);
}

std::unique_ptr<PlaybackDevice> openPlaybackDevice()
{
    const Choice c = current();
    if (c.files) {
        // Writing over the capture file would destroy what is being read.
        if (c.playback.empty() || sameFile(c.capture, c.playback))
            return nullptr;
        return WavPlaybackDevice::open(c.playback);
    }
    return SoundDevice::open(SoundDevice::Direction::Playback);
}

DeviceCheck checkDevices()
{
    const Choice c = current();
    if (c.files) {
        if (c.capture.empty() || !WavCaptureDevice::open(c.capture) || !canWrite(c.playback))
            return DeviceCheck::Missing;
        return sameFile(c.capture, c.playback) ? DeviceCheck::HalfDuplex : DeviceCheck::FullDuplex;
    }
    auto capture = SoundDevice::open(SoundDevice::Direction::Capture);
    auto playback = SoundDevice::open(SoundDevice::Direction::Playback);
    if (capture && playback)
        return DeviceCheck::FullDuplex;
    if (!capture && !playback)
        return DeviceCheck::Missing;
    // Both are closed first so that each direction is then tried alone. Devices that open singly
    // but not together give HalfDuplex; a machine with just one working direction gives Missing.
    capture.reset();
    playback.reset();
    const bool captureAlone = SoundDevice::open(SoundDevice::Direction::Capture) != nullptr;
    const bool playbackAlone = SoundDevice::open(SoundDevice::Direction::Playback) != nullptr;
    return captureAlone && playbackAlone ? DeviceCheck::HalfDuplex : DeviceCheck::Missing;
}

} // namespace platform::voice
