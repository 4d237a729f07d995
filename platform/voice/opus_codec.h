// Opus coding of speech: mono, 16 kHz, 20 ms frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

namespace platform::voice {

inline constexpr int kSampleRate = 16000;
inline constexpr int kFrameMs = 20;
inline constexpr int kFrameSamples = kSampleRate * kFrameMs / 1000;
inline constexpr int kBitRate = 16000; // bits per second while talking

class OpusFrameEncoder {
  public:
    OpusFrameEncoder(); // throws std::runtime_error when Opus refuses
    ~OpusFrameEncoder();
    OpusFrameEncoder(const OpusFrameEncoder&) = delete;
    OpusFrameEncoder& operator=(const OpusFrameEncoder&) = delete;
    // One frame of kFrameSamples samples; empty on failure.
    std::vector<std::uint8_t> encode(const std::int16_t* pcm);

  private:
    OpusEncoder* encoder_ = nullptr;
};

class OpusFrameDecoder {
  public:
    OpusFrameDecoder();
    ~OpusFrameDecoder();
    OpusFrameDecoder(const OpusFrameDecoder&) = delete;
    OpusFrameDecoder& operator=(const OpusFrameDecoder&) = delete;
    // One frame into pcm (kFrameSamples samples); frame null conceals a lost
    // one. False when the frame does not decode.
    bool decode(const std::uint8_t* frame, std::size_t size, std::int16_t* pcm);

  private:
    OpusDecoder* decoder_ = nullptr;
};

// A well-formed Opus packet holding exactly one of our frames.
bool isVoiceFrame(const std::uint8_t* frame, std::size_t size);

} // namespace platform::voice
