#include "host/web_limits.h"

namespace host {

GrowingPool::~GrowingPool()
{
    shutdown();
}

void GrowingPool::enqueue(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    // Every waiting job has an idle worker, or gets a new one while there is room.
    if (idle_ < jobs_.size() && workers_.size() < limit_)
        workers_.emplace_back([this] { work(); });
    else
        wake_.notify_one();
}

void GrowingPool::shutdown()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        workers.swap(workers_);
    }
    wake_.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

// Runs the jobs waiting, the ones already queued at shutdown included.
void GrowingPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

std::shared_ptr<void> StreamLimits::take(const std::string& client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int& mine = byClient_[client];
    if (mine >= perClient_ || total_ >= inAll_) {
        if (mine == 0)
            byClient_.erase(client);
        return nullptr;
    }
    ++mine;
    ++total_;
    // Not null, so that the caller can tell a slot from a refusal.
    return std::shared_ptr<void>(
        this, [client](void* self) { static_cast<StreamLimits*>(self)->giveBack(client); });
}

void StreamLimits::giveBack(const std::string& client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    --total_;
    const auto it = byClient_.find(client);
    if (it != byClient_.end() && --it->second <= 0)
        byClient_.erase(it);
}

} // namespace host
