#include "loopback_carrier.h"

namespace voice_test {

LoopbackNetwork::LoopbackNetwork() : worker_([this] { run(); }) {}

LoopbackNetwork::~LoopbackNetwork()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

std::unique_ptr<LoopbackCarrier> LoopbackNetwork::join()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const PlayerId id = nextId_++;
    auto carrier = std::make_unique<LoopbackCarrier>(*this, id);
    if (members_.empty())
        host_ = id;
    members_[id] = carrier.get();
    return carrier;
}

void LoopbackNetwork::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void LoopbackNetwork::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            if (work_.empty())
                return;
            work = std::move(work_.front());
            work_.pop_front();
        }
        work();
    }
}

void LoopbackNetwork::inject(PlayerId from, PlayerId to, std::uint8_t channel, std::vector<std::uint8_t> data)
{
    post([this, from, to, channel, data = std::move(data)] {
        platform::peer::ChannelEvents events;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = members_.find(to);
            if (it == members_.end())
                return;
            events = it->second->events(channel);
        }
        if (events.received)
            events.received(from, data.data(), data.size());
    });
}

void LoopbackNetwork::leave(PlayerId id)
{
    std::vector<LoopbackCarrier*> others;
    PlayerId newHost = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        members_.erase(id);
        if (host_ == id) {
            host_ = members_.empty() ? 0 : members_.begin()->first;
            newHost = host_;
        }
        for (auto& [other, carrier] : members_)
            others.push_back(carrier);
    }
    for (LoopbackCarrier* carrier : others) {
        const PlayerId to = carrier->localPlayer();
        post([this, to, id, newHost] {
            platform::peer::ChannelEvents events;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = members_.find(to);
                if (it == members_.end())
                    return;
                events = it->second->events(1);
            }
            if (events.memberLeft)
                events.memberLeft(id);
            if (newHost != 0 && events.hostChanged)
                events.hostChanged(newHost);
        });
    }
}

PlayerId LoopbackCarrier::hostPlayer() const
{
    std::lock_guard<std::mutex> lock(network_.mutex_);
    return network_.host_;
}

std::vector<PlayerId> LoopbackCarrier::members() const
{
    std::lock_guard<std::mutex> lock(network_.mutex_);
    std::vector<PlayerId> ids;
    for (auto& [id, carrier] : network_.members_)
        if (id != id_)
            ids.push_back(id);
    return ids;
}

bool LoopbackCarrier::sendOnChannel(std::uint8_t channel, PlayerId to, const std::uint8_t* data,
                                    std::size_t size, bool)
{
    if (size > 1200)
        return false;
    const std::vector<PlayerId> targets = to == 0 ? members() : std::vector<PlayerId>{to};
    for (PlayerId target : targets)
        network_.inject(id_, target, channel, std::vector<std::uint8_t>(data, data + size));
    return !targets.empty();
}

void LoopbackCarrier::setChannelEvents(std::uint8_t channel, platform::peer::ChannelEvents events)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_[channel] = std::move(events);
}

platform::peer::ChannelEvents LoopbackCarrier::events(std::uint8_t channel) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = events_.find(channel);
    return it == events_.end() ? platform::peer::ChannelEvents{} : it->second;
}

} // namespace voice_test
