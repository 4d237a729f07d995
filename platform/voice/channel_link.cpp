/*
 * Joins one carrier's voice channel to at most one server and one client endpoint on this
 * computer. Carrier callbacks, messages to the own player and posted work all go into one queue; a
 * single worker thread takes them out in order, parses the messages and calls the endpoint
 * concerned, with a regular tick in between. Two locks keep this apart: the queue's mutex is held
 * just to add or take an event, while the dispatch mutex is held during endpoint calls. A global
 * map of weak pointers lets both endpoints find the same link without keeping it alive.
 */
#include "platform/voice/channel_link.h"

#include <chrono>
#include <map>

namespace platform::voice {

namespace {

std::mutex registryMutex;
std::map<platform::peer::ChannelCarrier*, std::weak_ptr<ChannelLink>>& registry()
{
    static std::map<platform::peer::ChannelCarrier*, std::weak_ptr<ChannelLink>> links;
    return links;
}

// Kinds that only the voice host answers; the rest go to the client.
bool forServer(wire::Kind kind)
{
    return kind == wire::Kind::Join || kind == wire::Kind::Leave;
}

} // namespace

void ChannelLink::Queue::push(Event event)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping)
            return;
        events.push_back(std::move(event));
    }
    wake.notify_one();
}

std::shared_ptr<ChannelLink> ChannelLink::attach(platform::peer::ChannelCarrier& carrier)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    // A new or expired slot locks to null, so both cases lead to a fresh link. The registry mutex
    // is held throughout, so two simultaneous callers get the same one.
    auto& slot = registry()[&carrier];
    if (auto link = slot.lock())
        return link;
    std::shared_ptr<ChannelLink> link(new ChannelLink(carrier));
    slot = link;
    return link;
}

ChannelLink::ChannelLink(platform::peer::ChannelCarrier& carrier)
    : carrier_(carrier), queue_(std::make_shared<Queue>())
{
    // The carrier's threads hold only the queue, so that a late event after
    // the link is gone lands nowhere.
    std::weak_ptr<Queue> weak = queue_;
    platform::peer::ChannelEvents events;
    events.received = [weak](DVID from, const std::uint8_t* data, std::size_t size) {
        // A null or oversized message is queued as an empty one: nothing beyond the limit is
        // copied, yet the worker still learns who sent it.
        if (auto q = weak.lock(); q && data != nullptr && size <= wire::kMaxPayload)
            q->push(Event::received(from, std::vector<std::uint8_t>(data, data + size)));
        else if (q)
            q->push(Event::received(from, {}));
    };
    events.memberJoined = [](DVID) {};
    events.memberLeft = [weak](DVID player) {
        if (auto q = weak.lock())
            q->push({Event::Type::MemberLeft, player, {}, {}, Role::Client, nullptr});
    };
    // Who hosts the voice session is settled among the voice members.
    events.hostChanged = [](DVID) {};
    // Started in the constructor's body, when every member that run() uses exists, and before the
    // carrier can deliver its first event.
    worker_ = std::thread([this] { run(); });
    carrier_.setChannelEvents(wire::kChannel, std::move(events));
}

ChannelLink::~ChannelLink()
{
    // The carrier is cut off first, then the worker is stopped and joined. Events still queued at
    // that point are dropped, because run() tests stopping before it takes one.
    carrier_.setChannelEvents(wire::kChannel, {});
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_all();
    worker_.join();
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry().find(&carrier_);
    // By now attach may have stored a new link for the same carrier in this slot; only an expired
    // entry may be erased.
    if (it != registry().end() && it->second.expired())
        registry().erase(it);
}

bool ChannelLink::setEndpoint(Role role, LinkEndpoint* endpoint)
{
    // Waits for an endpoint call in progress on the worker, which is why an endpoint may be
    // destroyed once its role is released. Null clears the role whoever holds it, so only the
    // holder should pass it.
    std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
    LinkEndpoint*& slot = role == Role::Server ? server_ : client_;
    if (endpoint != nullptr && slot != nullptr && slot != endpoint)
        return false;
    slot = endpoint;
    return true;
}

bool ChannelLink::send(DVID to, const std::vector<std::uint8_t>& message, bool reliable)
{
    if (message.empty() || message.size() > wire::kMaxPayload)
        return false;
    if (to == carrier_.localPlayer()) {
        // Queued, so that the receiving endpoint runs on the worker and not inside the sender's
        // call.
        queue_->push(Event::received(to, message));
        return true;
    }
    return carrier_.sendOnChannel(wire::kChannel, to, message.data(), message.size(), reliable);
}

void ChannelLink::post(Role role, LinkEndpoint* endpoint, std::function<void()> work)
{
    queue_->push({Event::Type::Work, 0, {}, std::move(work), role, endpoint});
}

void ChannelLink::run()
{
    using Clock = std::chrono::steady_clock;
    const auto tickEvery = std::chrono::milliseconds(100);
    auto nextTick = Clock::now() + tickEvery;
    for (;;) {
        Event event;
        bool have = false;
        {
            std::unique_lock<std::mutex> lock(queue_->mutex);
            // When nextTick has already passed this returns at once, so a steady stream of events
            // cannot hold up the ticks.
            queue_->wake.wait_until(lock, nextTick,
                                    [&] { return queue_->stopping || !queue_->events.empty(); });
            if (queue_->stopping)
                return;
            if (!queue_->events.empty()) {
                event = std::move(queue_->events.front());
                queue_->events.pop_front();
                have = true;
            }
        }
        std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
        if (have)
            dispatch(event);
        if (Clock::now() >= nextTick) {
            // Counted from now, so missed ticks are not made up: after a call of 350 ms there is
            // one tick, and the next is due 100 ms later.
            nextTick = Clock::now() + tickEvery;
            for (LinkEndpoint* e : {server_, client_})
                if (e != nullptr)
                    e->onTick();
        }
    }
}

void ChannelLink::dispatch(Event& event)
{
    switch (event.type) {
    case Event::Type::Work:
        // The pointer is only compared, not followed, so work left behind by an endpoint that has
        // since gone is skipped.
        if ((event.role == Role::Server ? server_ : client_) == event.endpoint)
            event.work();
        return;
    case Event::Type::MemberLeft:
        for (LinkEndpoint* e : {server_, client_})
            if (e != nullptr)
                e->onMemberLeft(event.player);
        return;
    case Event::Type::Received: {
        const auto message = wire::parse(event.data.data(), event.data.size());
        if (!message) {
            if (client_ != nullptr)
                client_->onMalformed(event.player);
            return;
        }
        LinkEndpoint* to = forServer(message->kind) ? server_ : client_;
        if (to != nullptr)
            to->onMessage(event.player, *message);
        return;
    }
    }
}

} // namespace platform::voice
