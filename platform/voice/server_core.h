// The voice host's work: it admits clients, keeps the member list and tells
// every member who the others are; voice itself goes between the members.
#pragma once

#include "platform/voice/channel_link.h"
#include "platform/voice/voice_defs.h"

#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace platform::voice {

class ServerCore : public LinkEndpoint {
  public:
    ServerCore() = default;
    ~ServerCore() override;
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    HRESULT initialize(platform::peer::ChannelCarrier* transport, VoiceMessageHandler handler, void* context,
                       const std::uint32_t* messageMask, std::uint32_t maskCount);
    // seeded: members taken over from a voice host that left.
    HRESULT start(const DVSESSIONDESC* desc, std::uint32_t flags, std::vector<DVID> seeded = {});
    HRESULT stop(std::uint32_t flags);
    HRESULT sessionDesc(DVSESSIONDESC* desc) const;
    void setHandler(VoiceMessageHandler handler);

    void onMessage(DVID from, const wire::Message& message) override;
    void onMalformed(DVID) override {}
    void onMemberLeft(DVID player) override;
    void onTick() override {}

  private:
    void notify(std::uint32_t id, void* message);
    void admit(DVID player, std::uint8_t version);
    void remove(DVID player);
    void tellMembers(const std::vector<DVID>& members);

    mutable std::mutex mutex_;
    std::shared_ptr<ChannelLink> link_;
    VoiceMessageHandler handler_;
    void* context_ = nullptr;
    std::set<std::uint32_t> mask_; // empty: every message
    bool running_ = false;
    DVSESSIONDESC desc_{};
    std::vector<DVID> members_;
};

} // namespace platform::voice
