// Extra logical channels that ride on a peer session beside the session's
// own messages (channel 0). Voice uses channel 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform::peer {

using PlayerId = std::uint32_t; // the transport's player id; 0 = none / all

// Largest payload sendOnChannel accepts.
constexpr std::size_t kMaxChannelPayload = 1200;

struct ChannelEvents { // called on the transport's worker threads
    std::function<void(PlayerId from, const std::uint8_t* data, std::size_t size)> received;
    std::function<void(PlayerId player)> memberJoined; // a connected member (not self)
    std::function<void(PlayerId player)> memberLeft;
    std::function<void(PlayerId newHost)> hostChanged;
};

class ChannelCarrier { // implemented by the transport's peer object
  public:
    virtual ~ChannelCarrier() = default;
    virtual PlayerId localPlayer() const = 0;
    virtual PlayerId hostPlayer() const = 0;
    virtual std::vector<PlayerId> members() const = 0; // others, not self
    // to == 0 sends to every other member. Returns false if not sent.
    virtual bool sendOnChannel(std::uint8_t channel, PlayerId to, const std::uint8_t* data, std::size_t size,
                               bool reliable) = 0;
    virtual void setChannelEvents(std::uint8_t channel, ChannelEvents events) = 0; // empty events = detach
};

} // namespace platform::peer
