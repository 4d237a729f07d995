/*
 * Starts, counts, reaps and pauses connection threads; startCounted's result tells joinStarted
 * whether there is a thread to reap.
 */
#include "net/connection_thread.h"

#include <pthread.h>

#include "net/session.h"

namespace net_detail {

std::atomic<int> threadsRunning{0};

void joinStarted(ost::Thread& thread, bool started)
{
    if (started)
        pthread_join(thread.getId(), nullptr);
}

bool startCounted(ost::Thread& thread)
{
    // Counted before start(), because the new thread may uncount itself at once.
    ++threadsRunning;
    thread.start();
    const bool started = thread.isRunning();
    if (!started)
        --threadsRunning;
    return started;
}

void restBetweenPasses()
{
    ost::Thread::sleep(kThreadPassMilliseconds);
}

} // namespace net_detail
