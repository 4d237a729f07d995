/*
 * Records mono samples into a WAV file whose length is unknown until the end. open writes a header
 * with sizes of zero, write appends samples and counts their bytes in dataBytes_, and the
 * destructor goes back to put the final sizes in. Until the device is destroyed, the header on
 * disk still says that there is no data.
 */
#include "platform/voice/wav_playback_device.h"

#include "platform/voice/opus_codec.h"

#include <limits>

namespace platform::voice {

namespace {
void put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}
void put16(std::string& s, std::uint16_t v)
{
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
}
// The largest data size whose RIFF size still fits 32 bits.
constexpr std::uint32_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - 36 - 1;
} // namespace

std::string wavHeader(std::uint32_t dataBytes, std::uint32_t rate)
{
    std::string h = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: the other 36 of the 44-byte header plus the
    // data, so 1000 data bytes give 1036.
    put32(h, 36 + dataBytes);
    h += "WAVEfmt ";
    put32(h, 16);
    put16(h, 1); // PCM
    put16(h, 1); // mono
    put32(h, rate);
    put32(h, rate * 2);
    put16(h, 2);
    put16(h, 16);
    h += "data";
    put32(h, dataBytes);
    return h;
}

std::unique_ptr<WavPlaybackDevice> WavPlaybackDevice::open(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return nullptr;
    const std::string header = wavHeader(0, kSampleRate);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        std::fclose(file);
        return nullptr;
    }
    return std::unique_ptr<WavPlaybackDevice>(new WavPlaybackDevice(file));
}

WavPlaybackDevice::~WavPlaybackDevice()
{
    const std::string header = wavHeader(dataBytes_, kSampleRate);
    // The header's length does not depend on its values, so this overwrites the first one exactly
    // and leaves the samples alone.
    if (std::fseek(file_, 0, SEEK_SET) == 0)
        std::fwrite(header.data(), 1, header.size(), file_);
    std::fclose(file_);
}

bool WavPlaybackDevice::write(const std::int16_t* samples, std::size_t count)
{
    // A block that would pass the size limit is dropped whole, yet this does not count as a
    // failure: the call still returns true.
    if (!failed_ && dataBytes_ + count * 2 <= kMaxDataBytes) {
        std::string bytes;
        bytes.reserve(count * 2);
        for (std::size_t i = 0; i < count; ++i)
            put16(bytes, static_cast<std::uint16_t>(samples[i]));
        // A short write is final: failed_ stays set and later calls write nothing. The bytes of
        // that block are not counted in dataBytes_.
        failed_ = std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size();
        if (!failed_)
            dataBytes_ += static_cast<std::uint32_t>(bytes.size());
    }
    // Waits even when nothing was written, so the caller's pace does not change after an error.
    pacer_.wait(count);
    return !failed_;
}

} // namespace platform::voice
