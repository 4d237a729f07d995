// Peer voice between corvane-host programs with WAV files for sound
// devices: what the host speaks is heard by the member that joined, and a
// member without a capture device stays in the session without voice.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "support/host_program.h"
#include "support/plugin_fixture.h"

namespace {

using corvane_test::HostProgram;
using corvane_test::TempDir;

constexpr double kWait = 20.0;
constexpr int kRate = 16000;
constexpr int kFrame = kRate / 50; // 20 ms
constexpr int kBlockFrames = 10;   // the spoken pattern changes every 200 ms
constexpr int kBlocks = 40;        // an 8 s pattern, then it loops

void writeWav(const std::string& path, const std::vector<std::int16_t>& samples)
{
    auto le = [](std::ofstream& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    out << "RIFF";
    le(out, 36 + data, 4);
    out << "WAVEfmt ";
    le(out, 16, 4), le(out, 1, 2), le(out, 1, 2), le(out, kRate, 4), le(out, kRate * 2, 4), le(out, 2, 2);
    le(out, 16, 2);
    out << "data";
    le(out, data, 4);
    for (std::int16_t s : samples)
        le(out, static_cast<std::uint16_t>(s), 2);
}

// The samples of a 16-bit mono file; empty when it is not one.
std::vector<std::int16_t> readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples;
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return samples;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    static_cast<unsigned char>(bytes[i + 1]) << 8));
    return samples;
}

// Whether each 200 ms block of the pattern is spoken: a fixed, irregular
// sequence, so that only one alignment matches it.
std::vector<bool> pattern()
{
    std::vector<bool> on;
    std::uint32_t x = 12345;
    for (int i = 0; i < kBlocks; ++i) {
        x = x * 1103515245u + 12345u;
        on.push_back(((x >> 16) & 1) != 0);
    }
    return on;
}

std::vector<std::int16_t> speech(const std::vector<bool>& on)
{
    std::vector<std::int16_t> samples;
    for (bool spoken : on)
        for (int i = 0; i < kBlockFrames * kFrame; ++i) {
            const double t = static_cast<double>(samples.size()) / kRate;
            const double voice = std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 660 * t);
            samples.push_back(spoken ? static_cast<std::int16_t>(9000 * voice) : 0);
        }
    return samples;
}

// Energy of each 20 ms frame.
std::vector<double> envelope(const std::vector<std::int16_t>& samples)
{
    std::vector<double> energy;
    for (std::size_t start = 0; start + kFrame <= samples.size(); start += kFrame) {
        double sum = 0;
        for (int i = 0; i < kFrame; ++i)
            sum += static_cast<double>(samples[start + i]) * samples[start + i];
        energy.push_back(std::sqrt(sum / kFrame));
    }
    return energy;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i)
        ma += a[i], mb += b[i];
    ma /= n, mb /= n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The best correlation of `heard` with the looping pattern over every
// alignment of the loop.
double bestLoopCorrelation(const std::vector<double>& spoken, const std::vector<double>& heard)
{
    double best = -1;
    for (std::size_t shift = 0; shift < spoken.size(); ++shift) {
        std::vector<double> looped;
        for (std::size_t i = 0; i < heard.size(); ++i)
            looped.push_back(spoken[(shift + i) % spoken.size()]);
        best = std::max(best, correlation(looped, heard));
    }
    return best;
}

class PeerVoiceFiles : public ::testing::Test {
  protected:
    void SetUp() override { data_ = corvane_test::MakeDataFolder(dir_, {}); }
    std::unique_ptr<HostProgram> member(const std::string& callsign, int index,
                                        std::vector<std::string> extra)
    {
        const std::string name = callsign;
        std::ofstream(dir_.file(name + ".ini"))
            << "[Corvane]\nCallsign=" << callsign << "\nEnableNATServer=1\n";
        address_[callsign] = corvane_test::OwnLoopbackAddress(index);
        extra.insert(extra.begin(), {"--peer-address", address_[callsign]});
        auto m = std::make_unique<HostProgram>(dir_, name, data_, extra);
        m->send("menu");
        return m;
    }
    void join(HostProgram& m, const std::string& hostCallsign)
    {
        m.send("choose cvMN P2Pm sHos");
        m.send("set-text cvPS IpEd " + address_[hostCallsign]);
        m.send("click cvPS cTSe");
    }
    TempDir dir_;
    std::string data_;
    std::map<std::string, std::string> address_;
};

TEST_F(PeerVoiceFiles, TheJoinerHearsTheHostAndAMemberWithoutDevicesStaysWithoutVoice)
{
    const std::vector<bool> on = pattern();
    writeWav(dir_.file("spoken.wav"), speech(on));
    writeWav(dir_.file("silence.wav"), std::vector<std::int16_t>(kRate, 0));
    const std::string heard = dir_.file("heard.wav");

    auto a = member("AAA", 0, {"--capture", dir_.file("spoken.wav"), "--playback", dir_.file("a_heard.wav")});
    auto b = member("BBB", 1, {"--capture", dir_.file("silence.wav"), "--playback", heard});
    auto c = member("CCC", 2, {"--playback", dir_.file("c_heard.wav")});
    // Ticked before any session exists: the host speaks once it hosts.
    a->send("check cvMN vAut 1");
    a->send("choose cvMN P2Pm hSes");
    ASSERT_TRUE(a->await("^console: MESH : host session created on YOUR COMPUTER", kWait));
    EXPECT_TRUE(a->await("^console: MESH : connected to AUDIO session ", kWait));
    join(*b, "AAA");
    ASSERT_TRUE(b->await("^console: MESH : Connection to distant HOST SUCCEEDED", kWait));
    EXPECT_TRUE(b->await("^console: MESH : connected to AUDIO session ", kWait));

    join(*c, "AAA");
    ASSERT_TRUE(c->await("^console: MESH : Connection to distant HOST SUCCEEDED", kWait));
    EXPECT_TRUE(c->await(
        "^console: MESH Voice : You have to run the Windows audio wizard before using audio !", kWait));
    EXPECT_TRUE(a->await("^console: MESH : Pilot CCC joined the session", kWait));
    EXPECT_EQ(c->count("connected to AUDIO session"), 0);

    // Let a whole loop of the pattern be heard, then close the file.
    b->send("run 10");
    b->await("^never$", 11);
    b.reset();

    const std::vector<double> spoken = envelope(speech(on));
    std::vector<double> received = envelope(readWav(heard));
    // From the first frame heard on, for one loop.
    std::size_t first = 0;
    while (first < received.size() && received[first] < 500)
        ++first;
    ASSERT_LT(first + spoken.size() / 2, received.size()) << "the joiner heard next to nothing";
    received.erase(received.begin(), received.begin() + static_cast<long>(first));
    received.resize(std::min(received.size(), spoken.size()));
    EXPECT_GT(bestLoopCorrelation(spoken, received), 0.6);
}

// The loudest sample of a file (0 when there is none).
int peakOf(const std::string& path)
{
    int peak = 0;
    for (std::int16_t s : readWav(path))
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

TEST_F(PeerVoiceFiles, OnlyAMemberWhoTickedVoiceActivationIsHeard)
{
    writeWav(dir_.file("tone.wav"), speech(std::vector<bool>(kBlocks, true)));
    const std::string hostHears = dir_.file("a_heard.wav"), joinerHears = dir_.file("b_heard.wav");
    auto a = member("AAA", 0, {"--capture", dir_.file("tone.wav"), "--playback", hostHears});
    auto b = member("BBB", 1, {"--capture", dir_.file("tone.wav"), "--playback", joinerHears});
    // The joiner ticks and unticks the box before any session exists; the
    // host ticks it once it hosts.
    b->send("check cvMN vAut 1");
    b->send("check cvMN vAut 0");
    a->send("choose cvMN P2Pm hSes");
    ASSERT_TRUE(a->await("^console: MESH : connected to AUDIO session ", kWait));
    a->send("check cvMN vAut 1");
    join(*b, "AAA");
    ASSERT_TRUE(b->await("^console: MESH : connected to AUDIO session ", kWait));
    b->send("run 4");
    b->await("^never$", 5);
    a.reset();
    b.reset();
    EXPECT_GT(peakOf(joinerHears), 3000) << "the host that ticked the box was not heard";
    EXPECT_LT(peakOf(hostHears), 500) << "the joiner that never kept the box ticked was heard";
}

} // namespace
