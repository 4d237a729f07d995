/*
 * Wraps a non-blocking eventfd: signal adds one to its counter, which makes the descriptor
 * readable, and drain's single read resets it, so several signals collapse into one wake-up.
 */
#include "platform/peer/wakeup.h"

#include <cstdint>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::peer {

Wakeup::Wakeup() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (fd_ < 0)
        throw std::runtime_error("eventfd failed");
}

Wakeup::~Wakeup()
{
    close(fd_);
}

void Wakeup::signal()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

void Wakeup::drain()
{
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
}

} // namespace platform::peer
