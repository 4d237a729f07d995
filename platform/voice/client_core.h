// A member's voice: it joins the voice host, captures and sends while the
// pilot speaks, and plays what the others send. Three threads: the link's
// worker (network and messages), capture and playback.
#pragma once

#include "platform/voice/audio_device.h"
#include "platform/voice/channel_link.h"
#include "platform/voice/jitter_buffer.h"
#include "platform/voice/opus_codec.h"
#include "platform/voice/voice_defs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::voice {

class VoiceServer;

class ClientCore : public LinkEndpoint {
  public:
    ClientCore();
    ~ClientCore() override;
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    HRESULT initialize(platform::peer::ChannelCarrier* transport, VoiceMessageHandler handler, void* context);
    HRESULT connect(const DVSOUNDDEVICECONFIG* sound, const DVCLIENTCONFIG* config, std::uint32_t flags);
    HRESULT disconnect(std::uint32_t flags);
    HRESULT clientConfig(DVCLIENTCONFIG* config) const;
    HRESULT setClientConfig(const DVCLIENTCONFIG* config);
    HRESULT setTransmitTargets(const DVID* targets, std::uint32_t count, std::uint32_t flags);
    HRESULT transmitTargets(DVID* targets, std::uint32_t* count) const;
    VoiceStatistics statistics() const;

    void onMessage(DVID from, const wire::Message& message) override;
    void onMalformed(DVID from) override;
    void onMemberLeft(DVID player) override;
    void onTick() override;

  private:
    enum class State { Idle, Connecting, Connected };
    struct Talker {
        JitterBuffer buffer;
        OpusFrameDecoder decoder;
    };

    void deliver(std::uint32_t id, void* message);
    void finishConnect(HRESULT result);
    void loseSession(HRESULT result);
    void setMembers(const std::vector<DVID>& members);
    void migrate(DVID newHost);
    void takeVoice(DVID from, const wire::Message& message);
    void startAudio();
    void stopAudio();
    void captureLoop();
    void playbackLoop();
    void count(std::uint64_t VoiceStatistics::*field, std::uint64_t by = 1);

    std::shared_ptr<ChannelLink> link_;
    VoiceMessageHandler handler_;
    void* context_ = nullptr;

    mutable std::mutex mutex_; // state, configuration, targets, members, host
    std::condition_variable settled_;
    State state_ = State::Idle;
    DVCLIENTCONFIG config_{};
    DVSOUNDDEVICECONFIG sound_{};
    std::vector<DVID> targets_;
    std::vector<DVID> members_; // of the voice session, this computer included
    DVID voiceHost_ = 0;
    DVSESSIONDESC desc_{};
    std::chrono::steady_clock::time_point deadline_;
    std::unique_ptr<VoiceServer> hostedServer_; // after the voice host moved here
    std::unique_ptr<CaptureDevice> capture_;
    std::unique_ptr<PlaybackDevice> playback_;

    std::mutex audioMutex_; // starting and stopping the audio threads
    std::thread captureThread_;
    std::thread playbackThread_;
    std::atomic<bool> audioRunning_{false};
    std::atomic<bool> gate_{false}; // messages may be delivered
    std::atomic<bool> recording_{false};
    std::atomic<bool> hearing_{false};

    std::mutex talkersMutex_;
    std::map<DVID, std::unique_ptr<Talker>> talkers_;

    mutable std::mutex statsMutex_;
    VoiceStatistics stats_;
};

} // namespace platform::voice
