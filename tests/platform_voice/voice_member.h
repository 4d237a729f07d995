// One member of a voice session in a test: its carrier, its voice client
// (and server when it hosts), and the messages its handlers received.
#pragma once

#include "loopback_carrier.h"
#include "platform/voice/voice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace voice_test {

using namespace platform::voice;

DVSESSIONDESC sessionDesc();
DVCLIENTCONFIG clientConfig(bool sending);
DVSOUNDDEVICECONFIG soundConfig();

class VoiceMember {
  public:
    VoiceMember(LoopbackNetwork& network, bool hosts);
    ~VoiceMember();

    // Connects with these files as devices and waits for the result.
    HRESULT connect(const std::string& capture, const std::string& playback, bool sending = true);
    void sendToAll();
    void sendToNone();

    // Waits (generously) until a client message with this id has come count times.
    bool waitFor(std::uint32_t id, std::size_t count = 1);
    std::size_t received(std::uint32_t id);
    HRESULT connectResult();
    std::chrono::steady_clock::time_point connectedAt();
    bool waitUntil(const std::function<bool()>& done);

    std::unique_ptr<LoopbackCarrier> carrier;
    std::unique_ptr<VoiceServer> server;
    VoiceClient client;

  private:
    HRESULT onClient(std::uint32_t id, void* message);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint32_t> messages_;
    HRESULT connectResult_ = DV_OK;
    std::chrono::steady_clock::time_point connectedAt_;
};

} // namespace voice_test
