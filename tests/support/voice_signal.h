// A voiced test signal for the voice library and a measure of how well a
// recording follows it: energy envelopes and their best alignment.
#pragma once

#include "platform/voice/opus_codec.h"
#include "platform/voice/wav_playback_device.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace corvane_test {

inline void writeWav(const std::string& path, const std::vector<std::int16_t>& samples)
{
    std::ofstream out(path, std::ios::binary);
    out << platform::voice::wavHeader(static_cast<std::uint32_t>(samples.size() * 2),
                                      platform::voice::kSampleRate);
    for (std::int16_t s : samples) {
        out.put(static_cast<char>(s & 0xFF));
        out.put(static_cast<char>((s >> 8) & 0xFF));
    }
}

// Bursts of a harmonic tone in an irregular on/off pattern, one loop long;
// no two spans alike, so that only one alignment matches.
inline std::vector<std::int16_t> voicedSignal()
{
    const int pattern[] = {320, 180, 560, 140, 240, 420, 700, 260, 380, 600}; // ms on, off, on...
    const int rate = platform::voice::kSampleRate;
    std::vector<std::int16_t> out;
    bool on = true;
    for (int ms : pattern) {
        const std::size_t n = static_cast<std::size_t>(ms) * rate / 1000;
        for (std::size_t i = 0; i < n; ++i) {
            double v = 0;
            if (on) {
                const double t = static_cast<double>(out.size()) / rate;
                for (int h = 1; h <= 5; ++h)
                    v += std::sin(2 * M_PI * 180.0 * h * t) / h;
                v *= 6000.0;
            }
            out.push_back(static_cast<std::int16_t>(v));
        }
        on = !on;
    }
    return out;
}

inline std::vector<std::int16_t> silence(int ms)
{
    return std::vector<std::int16_t>(static_cast<std::size_t>(ms) * platform::voice::kSampleRate / 1000);
}

inline constexpr int kEnvelopeBlockMs = 10;

inline std::vector<double> envelope(const std::vector<std::int16_t>& s)
{
    const std::size_t block = platform::voice::kSampleRate * kEnvelopeBlockMs / 1000;
    std::vector<double> e(s.size() / block);
    for (std::size_t b = 0; b < e.size(); ++b) {
        double sum = 0;
        for (std::size_t i = 0; i < block; ++i)
            sum += static_cast<double>(s[b * block + i]) * s[b * block + i];
        e[b] = std::sqrt(sum / static_cast<double>(block));
    }
    return e;
}

// Pearson correlation of heard[k] with spoken[(k - shift) mod loop], k from first on.
inline double correlation(const std::vector<double>& heard, const std::vector<double>& spoken, long shift,
                          std::size_t first)
{
    const long loop = static_cast<long>(spoken.size());
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
    for (std::size_t k = first; k < heard.size(); ++k) {
        const double x = heard[k];
        const double y =
            spoken[static_cast<std::size_t>(((static_cast<long>(k) - shift) % loop + loop) % loop)];
        sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y, n += 1;
    }
    const double cov = sxy - sx * sy / n, vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
    return vx > 0 && vy > 0 ? cov / std::sqrt(vx * vy) : 0.0;
}

struct Alignment {
    double correlation = -1;
    long delayMs = 0;
};

// The delay under maxDelayMs at which heard follows spoken best; the talker's
// capture began offsetMs into the listener's playback.
inline Alignment bestAlignment(const std::vector<std::int16_t>& heard,
                               const std::vector<std::int16_t>& spoken, long offsetMs, long maxDelayMs)
{
    const std::vector<double> h = envelope(heard), s = envelope(spoken);
    const long offset = offsetMs / kEnvelopeBlockMs;
    // Skip the first half second of speech, while the receiver fills its buffer.
    const std::size_t first = static_cast<std::size_t>(offset > 0 ? offset : 0) + 50;
    Alignment best;
    if (h.size() <= first + 50 || s.empty())
        return best;
    for (long d = 0; d < maxDelayMs / kEnvelopeBlockMs; ++d) {
        const double c = correlation(h, s, offset + d, first);
        if (c > best.correlation)
            best = {c, d * kEnvelopeBlockMs};
    }
    return best;
}

} // namespace corvane_test
