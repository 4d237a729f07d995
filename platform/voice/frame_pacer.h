// Holds a file-backed device to real time: the n-th sample is due n sample
// periods after the first one.
#pragma once

#include "platform/voice/opus_codec.h"

#include <chrono>
#include <cstddef>
#include <thread>

namespace platform::voice {

class FramePacer {
  public:
    void wait(std::size_t samples)
    {
        using namespace std::chrono;
        if (done_ == 0)
            start_ = steady_clock::now();
        done_ += samples;
        std::this_thread::sleep_until(start_ +
                                      microseconds(static_cast<long long>(done_) * 1000000 / kSampleRate));
    }

  private:
    std::chrono::steady_clock::time_point start_;
    unsigned long long done_ = 0;
};

} // namespace platform::voice
