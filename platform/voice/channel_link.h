// The voice channel of one carrier, shared by the voice server and the voice
// client of this computer. Everything that arrives (from the carrier or from
// the other object on this computer) is queued and handed out on one worker
// thread, so that the carrier's threads never wait for the plug-in.
#pragma once

#include "platform/voice/voice_wire.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::voice {

// What the worker hands to the server or the client of this computer.
class LinkEndpoint {
  public:
    virtual ~LinkEndpoint() = default;
    virtual void onMessage(DVID from, const wire::Message& message) = 0;
    virtual void onMalformed(DVID from) = 0;
    virtual void onMemberLeft(DVID player) = 0;
    virtual void onTick() = 0; // about ten times a second
};

class ChannelLink {
  public:
    enum class Role { Server, Client };

    // The link of this carrier, made and attached to the voice channel on
    // first use; detached when the last user lets it go.
    static std::shared_ptr<ChannelLink> attach(platform::peer::ChannelCarrier& carrier);
    ~ChannelLink();
    ChannelLink(const ChannelLink&) = delete;
    ChannelLink& operator=(const ChannelLink&) = delete;

    // Takes the role for endpoint; false when another endpoint has it. With
    // null it lets the role go: once that returns, the endpoint it had gets
    // no further call.
    bool setEndpoint(Role role, LinkEndpoint* endpoint);

    platform::peer::ChannelCarrier& carrier() const { return carrier_; }
    DVID localPlayer() const { return carrier_.localPlayer(); }

    // A message to one player; to this computer's own player it is queued here.
    bool send(DVID to, const std::vector<std::uint8_t>& message, bool reliable);
    // Runs work on the worker, in turn with the messages, if the endpoint
    // is still the one of its role by then.
    void post(Role role, LinkEndpoint* endpoint, std::function<void()> work);
    bool onWorker() const { return std::this_thread::get_id() == worker_.get_id(); }

  private:
    struct Event {
        enum class Type { Received, MemberLeft, Work } type;
        DVID player = 0;
        std::vector<std::uint8_t> data;
        std::function<void()> work;
        Role role = Role::Client;
        LinkEndpoint* endpoint = nullptr;

        static Event received(DVID from, std::vector<std::uint8_t> data)
        {
            Event e{Type::Received, from, std::move(data), {}, Role::Client, nullptr};
            return e;
        }
    };
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Event> events;
        bool stopping = false;
        void push(Event event);
    };

    explicit ChannelLink(platform::peer::ChannelCarrier& carrier);
    void run();
    void dispatch(Event& event);

    platform::peer::ChannelCarrier& carrier_;
    std::shared_ptr<Queue> queue_;
    // Held while an endpoint runs; an endpoint may let its role go from
    // inside its own call.
    std::recursive_mutex dispatchMutex_;
    LinkEndpoint* server_ = nullptr;
    LinkEndpoint* client_ = nullptr;
    std::thread worker_;
};

} // namespace platform::voice
