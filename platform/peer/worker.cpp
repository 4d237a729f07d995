/*
 * Runs one loop on its own thread and feeds it through a locked queue. post and stop change the
 * shared state under mutex_ and then signal the eventfd, so a loop waiting on wakeFd() wakes and
 * finds the change through takeCommands.
 */
#include "platform/peer/worker.h"

namespace platform::peer {

void Worker::start(std::function<void()> loop)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    commands_.clear();
    // Created under mutex_, so a loop that calls onWorker() at once waits until id_ is set.
    thread_ = std::thread(std::move(loop));
    id_ = thread_.get_id();
}

void Worker::post(Command command)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(std::move(command));
    }
    wakeup_.signal();
}

bool Worker::takeCommands(std::deque<Command>& batch)
{
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(commands_);
    return stopping_;
}

bool Worker::stopRequested() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

bool Worker::onWorker() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::this_thread::get_id() == id_;
}

void Worker::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wakeup_.signal();
    // Joined without mutex_, which the loop needs to see stopping_.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
    id_ = std::thread::id();
}

HRESULT Worker::stopFor(std::mutex& mutex, const bool& initialized, const std::function<void()>& forget)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!initialized)
            return DPNERR_UNINITIALIZED;
        if (onWorker())
            return DPNERR_NOTALLOWED;
    }
    // Called without the owner's mutex, so a loop that takes it can still finish.
    stop();
    std::lock_guard<std::mutex> lock(mutex);
    forget();
    return S_OK;
}

} // namespace platform::peer
