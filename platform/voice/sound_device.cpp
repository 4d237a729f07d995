#include "platform/voice/sound_device.h"

#include "platform/voice/opus_codec.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform::voice {

namespace {

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

std::mutex startMutex;

// The sound server client PortAudio links allocates at load what it never
// frees. Kept loaded once loaded, so that unloading the plug-in (and with it
// the sound libraries) loses nothing: the library stays as the program's.
[[maybe_unused]] const bool soundLibrariesKept = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Pa_Initialize), &info) == 0 || info.dli_fname == nullptr)
        return false;
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}();

// ALSA and the sound servers PortAudio probes write their complaints to
// stderr; the pilot's console is the only log, so they are kept quiet.
bool startPortAudio()
{
    std::lock_guard<std::mutex> lock(startMutex);
    snd_lib_error_set_handler(quietAlsa);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    const PaError error = Pa_Initialize();
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (null >= 0)
        close(null);
    return error == paNoError;
}

} // namespace

std::unique_ptr<SoundDevice> SoundDevice::open(Direction direction)
{
    if (!startPortAudio())
        return nullptr;
    PaStream* stream = nullptr;
    const bool capture = direction == Direction::Capture;
    PaError error = Pa_OpenDefaultStream(&stream, capture ? 1 : 0, capture ? 0 : 1, paInt16, kSampleRate,
                                         kFrameSamples, nullptr, nullptr);
    if (error == paNoError)
        error = Pa_StartStream(stream);
    if (error != paNoError) {
        if (stream != nullptr)
            Pa_CloseStream(stream);
        Pa_Terminate();
        return nullptr;
    }
    return std::unique_ptr<SoundDevice>(new SoundDevice(stream));
}

SoundDevice::~SoundDevice()
{
    Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
    Pa_Terminate();
}

bool SoundDevice::read(std::int16_t* samples, std::size_t count)
{
    const PaError error = Pa_ReadStream(stream_, samples, count);
    // A missed deadline loses samples but the device goes on.
    return error == paNoError || error == paInputOverflowed;
}

bool SoundDevice::write(const std::int16_t* samples, std::size_t count)
{
    const PaError error = Pa_WriteStream(stream_, samples, count);
    return error == paNoError || error == paOutputUnderflowed;
}

} // namespace platform::voice
