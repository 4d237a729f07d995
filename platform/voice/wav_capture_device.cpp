/*
 * Loads a whole WAV file into memory once, as mono samples at the codec's rate, and then serves
 * them as if they came from a microphone. open does the reading through readWavFile and creates a
 * device only if samples came out; read then copies from that buffer, keeping its place between
 * calls and starting over at the end.
 */
#include "platform/voice/wav_capture_device.h"

#include "platform/voice/opus_codec.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::voice {

namespace {

constexpr std::size_t kMaxFileBytes = 64u << 20;

std::uint32_t le32(const unsigned char* p)
{
    // The casts keep the shifts unsigned; a last byte of 0x80 or more would otherwise be shifted
    // into the sign bit of an int.
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

} // namespace

std::vector<std::int16_t> readWavFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::vector<unsigned char> bytes;
    char buffer[65536];
    // May run past the limit by up to one buffer before it stops; the size test after the loop
    // then refuses the file.
    while (in && bytes.size() <= kMaxFileBytes) {
        in.read(buffer, sizeof buffer);
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    }
    if (bytes.size() > kMaxFileBytes || bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return {};
    unsigned channels = 0, rate = 0, bits = 0, format = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const unsigned char* chunk = bytes.data() + at;
        const std::size_t size = le32(chunk + 4);
        // Bytes left after this chunk's 8-byte header. The loop condition guarantees that the
        // header itself is there, so the subtraction cannot wrap.
        const std::size_t room = bytes.size() - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && size <= room) {
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            bits = le16(chunk + 22);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A writer that never finished its header leaves the size open.
            dataSize = size <= room ? size : room;
            data = chunk + 8;
            break;
        }
        // Checked before advancing, so that a huge size in a damaged file cannot carry the
        // position past the end or overflow it.
        if (size > room)
            break;
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    // The search stops at the data chunk, so a file whose format chunk comes after it still has
    // format 0 here and is refused.
    if (data == nullptr || format != 1 || bits != 16 || channels < 1 || channels > 8 || rate < 4000 ||
        rate > 192000)
        return {};
    // Rounds down, so an incomplete frame at the end is ignored: 10 bytes of stereo give 10 / 4 =
    // 2 frames.
    const std::size_t frames = dataSize / (2 * channels);
    std::vector<double> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (unsigned c = 0; c < channels; ++c)
            sum += static_cast<std::int16_t>(le16(data + 2 * (i * channels + c)));
        mono[i] = sum / channels;
    }
    // Linear interpolation is enough for speech.
    const std::size_t outCount = frames * kSampleRate / rate;
    std::vector<std::int16_t> out(outCount);
    for (std::size_t i = 0; i < outCount; ++i) {
        // Position of output sample i in the source. If rate is half of kSampleRate, sample 3
        // falls at 1.5, midway between mono[1] and mono[2].
        const double at = static_cast<double>(i) * rate / kSampleRate;
        const std::size_t k = static_cast<std::size_t>(at);
        // The last source sample has no successor, so it is held.
        const double next = k + 1 < frames ? mono[k + 1] : mono[k];
        out[i] = static_cast<std::int16_t>(mono[k] + (next - mono[k]) * (at - static_cast<double>(k)));
    }
    return out;
}

std::unique_ptr<WavCaptureDevice> WavCaptureDevice::open(const std::string& path)
{
    std::vector<std::int16_t> samples = readWavFile(path);
    if (samples.empty())
        return nullptr;
    return std::unique_ptr<WavCaptureDevice>(new WavCaptureDevice(std::move(samples)));
}

bool WavCaptureDevice::read(std::int16_t* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // Relies on samples_ not being empty, which open ensures; the modulo below would otherwise
        // divide by zero.
        samples[i] = samples_[position_];
        position_ = (position_ + 1) % samples_.size();
    }
    pacer_.wait(count);
    return true;
}

} // namespace platform::voice
