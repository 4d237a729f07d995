/*
 * Wraps an Opus encoder and an Opus decoder, each owned by its object and fixed to mono frames of
 * kFrameSamples. decode() passes real frames through isVoiceFrame() first, so a packet of another
 * length is turned away before it touches the decoder's state.
 */
#include "platform/voice/opus_codec.h"

#include <opus/opus.h>

#include <stdexcept>

namespace platform::voice {

namespace {
constexpr int kMaxPacket = 1000;
}

OpusFrameEncoder::OpusFrameEncoder()
{
    int error = OPUS_OK;
    encoder_ = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || encoder_ == nullptr)
        throw std::runtime_error("opus encoder");
    // At this rate a 20 ms frame averages about 40 bytes, far below kMaxPacket.
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(kBitRate));
    opus_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(5));
}

OpusFrameEncoder::~OpusFrameEncoder()
{
    opus_encoder_destroy(encoder_);
}

std::vector<std::uint8_t> OpusFrameEncoder::encode(const std::int16_t* pcm)
{
    std::vector<std::uint8_t> out(kMaxPacket);
    const int size = opus_encode(encoder_, pcm, kFrameSamples, out.data(), kMaxPacket);
    // opus_encode returns a negative code on error, which becomes an empty vector here.
    out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return out;
}

OpusFrameDecoder::OpusFrameDecoder()
{
    int error = OPUS_OK;
    decoder_ = opus_decoder_create(kSampleRate, 1, &error);
    if (error != OPUS_OK || decoder_ == nullptr)
        throw std::runtime_error("opus decoder");
}

OpusFrameDecoder::~OpusFrameDecoder()
{
    opus_decoder_destroy(decoder_);
}

bool OpusFrameDecoder::decode(const std::uint8_t* frame, std::size_t size, std::int16_t* pcm)
{
    if (frame != nullptr && !isVoiceFrame(frame, size))
        return false;
    // Null data with length 0 makes Opus conceal from its past state, so size does not matter for
    // a lost frame.
    const int n = opus_decode(decoder_, frame, frame != nullptr ? static_cast<opus_int32>(size) : 0, pcm,
                              kFrameSamples, 0);
    return n == kFrameSamples;
}

bool isVoiceFrame(const std::uint8_t* frame, std::size_t size)
{
    if (frame == nullptr || size == 0 || size > static_cast<std::size_t>(kMaxPacket))
        return false;
    // This reads only the packet's header, so a frame can pass here and still fail to decode. A 40
    // ms packet gives 640 instead of 320 and is refused.
    return opus_packet_get_nb_samples(frame, static_cast<opus_int32>(size), kSampleRate) == kFrameSamples;
}

} // namespace platform::voice
