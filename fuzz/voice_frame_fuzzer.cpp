// Voice channel messages as a hostile member could send them: parsed, and
// every voice frame among them put through a talker's jitter buffer and
// decoded as the playback thread would. The first two bytes of the input
// are the frame's sequence number; the rest is the message.

#include "platform/voice/jitter_buffer.h"
#include "platform/voice/opus_codec.h"
#include "platform/voice/voice_wire.h"
#include "require.h"

#include <vector>

namespace voice = platform::voice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static voice::OpusFrameDecoder decoder;
    if (size < 2)
        return 0;
    const std::uint16_t sequence = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const auto message = voice::wire::parse(data + 2, size - 2);
    require(!message || size - 2 <= voice::wire::kMaxPayload, "an oversized message was accepted");
    if (!message || message->kind != voice::wire::Kind::Voice)
        return 0;
    require(message->frame == data + 2 + voice::wire::kVoiceHeader &&
                message->frameSize + voice::wire::kVoiceHeader == size - 2,
            "a voice frame reaches outside its message");
    if (!voice::isVoiceFrame(message->frame, message->frameSize))
        return 0;
    voice::JitterBuffer buffer;
    buffer.insert(sequence, message->frame, message->frameSize);
    buffer.insert(static_cast<std::uint16_t>(sequence + 1), message->frame, message->frameSize);
    std::vector<std::uint8_t> frame;
    std::int16_t pcm[voice::kFrameSamples];
    for (int turn = 0; turn < 6; ++turn) {
        switch (buffer.next(frame)) {
        case voice::JitterBuffer::Turn::Frame: decoder.decode(frame.data(), frame.size(), pcm); break;
        case voice::JitterBuffer::Turn::Missing: decoder.decode(nullptr, 0, pcm); break;
        case voice::JitterBuffer::Turn::Idle: break;
        }
    }
    return 0;
}
