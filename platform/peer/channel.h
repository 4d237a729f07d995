// Extra logical channels carried by the peer transport beside the session's
// own messages. Channel 0 is the session itself; voice uses channel 1.
// Channel payloads are at most 1200 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform::peer {

using PlayerId = std::uint32_t; // the transport's player id; 0 = none / all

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
