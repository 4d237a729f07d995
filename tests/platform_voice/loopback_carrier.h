// An in-process peer network for the voice tests: each carrier is one
// member; everything sent is delivered in order on one thread of the
// network's own, as a transport's worker would.
#pragma once

#include "platform/peer/channel.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace voice_test {

using platform::peer::PlayerId;

class LoopbackCarrier;

class LoopbackNetwork {
  public:
    LoopbackNetwork();
    ~LoopbackNetwork();
    // A new member; the first one hosts.
    std::unique_ptr<LoopbackCarrier> join();
    // Delivers bytes to a member as if another had sent them.
    void inject(PlayerId from, PlayerId to, std::uint8_t channel, std::vector<std::uint8_t> data);

  private:
    friend class LoopbackCarrier;
    void leave(PlayerId id);
    void post(std::function<void()> work);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::map<PlayerId, LoopbackCarrier*> members_;
    PlayerId host_ = 0;
    PlayerId nextId_ = 0x100;
    std::thread worker_;
};

class LoopbackCarrier : public platform::peer::ChannelCarrier {
  public:
    LoopbackCarrier(LoopbackNetwork& network, PlayerId id) : network_(network), id_(id) {}
    ~LoopbackCarrier() override { network_.leave(id_); }
    PlayerId localPlayer() const override { return id_; }
    PlayerId hostPlayer() const override;
    std::vector<PlayerId> members() const override;
    bool sendOnChannel(std::uint8_t channel, PlayerId to, const std::uint8_t* data, std::size_t size,
                       bool reliable) override;
    void setChannelEvents(std::uint8_t channel, platform::peer::ChannelEvents events) override;

    platform::peer::ChannelEvents events(std::uint8_t channel) const;

  private:
    LoopbackNetwork& network_;
    const PlayerId id_;
    mutable std::mutex mutex_;
    std::map<std::uint8_t, platform::peer::ChannelEvents> events_;
};

} // namespace voice_test
