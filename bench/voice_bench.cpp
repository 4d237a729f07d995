// Mouth-to-ear delay and bits per second of one talker, between two members
// whose voice channel runs over real UDP sockets on the loopback address.
// Both members use WAV file devices: the talker speaks the voiced test
// signal; the delay is where the listener's recording follows it best.

#include "platform/voice/voice.h"
#include "platform/voice/wav_capture_device.h"
#include "support/voice_signal.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform::voice;
using platform::peer::ChannelEvents;
using platform::peer::PlayerId;

// Two players, each a UDP socket on 127.0.0.1; a player's id is its port.
// The first byte of a datagram is the channel.
class UdpCarrier : public platform::peer::ChannelCarrier {
  public:
    // Binding with port 0 lets the kernel pick a free port, and getsockname reads it back to serve
    // as the id. The reader starts last, once the socket it polls exists.
    UdpCarrier()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        id_ = ntohs(a.sin_port);
        reader_ = std::thread([this] { read(); });
    }
    // The reader leaves its loop once its current poll, at most 50 ms, or handler call ends.
    // Joining it before close keeps it from polling a closed descriptor.
    ~UdpCarrier() override
    {
        running_ = false;
        reader_.join();
        close(fd_);
    }
    // Each port is known only once its socket is bound, hence this separate step. It takes no
    // lock, so it must come before a server or client uses the carrier.
    void meet(PlayerId peer, PlayerId host)
    {
        peer_ = peer;
        host_ = host;
    }
    PlayerId localPlayer() const override { return id_; }
    PlayerId hostPlayer() const override { return host_; }
    std::vector<PlayerId> members() const override { return {peer_}; }
    bool sendOnChannel(std::uint8_t channel, PlayerId to, const std::uint8_t* data, std::size_t size,
                       bool) override
    {
        // Target 0 is accepted as well as the peer's id, and both go to the one peer. With the
        // channel byte a datagram is at most 1201 bytes, which fits the reader's 1500-byte buffer.
        if (size > 1200 || (to != 0 && to != peer_))
            return false;
        std::vector<std::uint8_t> datagram(1, channel);
        datagram.insert(datagram.end(), data, data + size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(peer_));
        return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
               static_cast<ssize_t>(datagram.size());
    }
    // Events for channels other than 1 are dropped, matching read(), which discards datagrams of
    // other channels.
    void setChannelEvents(std::uint8_t channel, ChannelEvents events) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (channel == 1)
            voice_ = std::move(events);
    }

  private:
    void read()
    {
        std::uint8_t buffer[1500];
        while (running_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 1 || buffer[0] != 1 || ntohl(from.sin_addr.s_addr) != INADDR_LOOPBACK)
                continue;
            // Copying the handlers lets the call below run without the mutex, so a handler that
            // calls setChannelEvents does not deadlock.
            ChannelEvents events;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                events = voice_;
            }
            if (events.received)
                events.received(ntohs(from.sin_port), buffer + 1, static_cast<std::size_t>(n - 1));
        }
    }

    int fd_ = -1;
    PlayerId id_ = 0, peer_ = 0, host_ = 0;
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    ChannelEvents voice_;
    std::thread reader_;
};

// Carries a connect result from the voice callback to the waiting thread under one mutex. The
// handler captures this, so the object has to outlive the client it is given to.
struct Connected {
    std::mutex mutex;
    std::chrono::steady_clock::time_point at;
    HRESULT result = DVERR_GENERIC;
    bool done = false;
    VoiceMessageHandler handler()
    {
        return [this](std::uint32_t id, void* m) {
            if (id == DVMSGID_CONNECTRESULT) {
                std::lock_guard<std::mutex> lock(mutex);
                at = std::chrono::steady_clock::now();
                result = static_cast<DVMSG_CONNECTRESULT*>(m)->hrResult;
                done = true;
            }
            return DV_OK;
        };
    }
    // Checks up to 1000 times at 10 ms intervals, about 10 seconds in all. False means either a
    // failed result or none in that time.
    bool wait()
    {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (done)
                    return SUCCEEDED(result);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// The outcome is taken from the connect message, not from Connect's return value; transmit targets
// are set only after a success.
void connect(VoiceClient& client, Connected& connected)
{
    DVSOUNDDEVICECONFIG sound{};
    sound.dwSize = kSoundDeviceConfigSize;
    sound.dwFlags = DVSOUNDCONFIG_NOFOCUS | DVSOUNDCONFIG_HALFDUPLEX | DVSOUNDCONFIG_AUTOSELECT;
    sound.guidPlaybackDevice = DSDEVID_DefaultVoicePlayback;
    sound.guidCaptureDevice = DSDEVID_DefaultVoiceCapture;
    const DVCLIENTCONFIG config{sizeof(DVCLIENTCONFIG), 0x08000028, 1, 0, DVTHRESHOLD_UNUSED, 0, 0, 0};
    client.Connect(&sound, &config, 0);
    if (connected.wait()) {
        const DVID all = DVID_ALLPLAYERS;
        client.SetTransmitTargets(&all, 1, 0);
    }
}

void BM_VoiceMouthToEar(benchmark::State& state)
{
    char folder[] = "/tmp/corvane-voice-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = folder;
    corvane_test::writeWav(dir + "/voice.wav", corvane_test::voicedSignal());
    corvane_test::writeWav(dir + "/quiet.wav", corvane_test::silence(1000));
    const int seconds = 6;
    for (auto _ : state) {
        UdpCarrier talkerNet, listenerNet;
        talkerNet.meet(listenerNet.localPlayer(), talkerNet.localPlayer());
        listenerNet.meet(talkerNet.localPlayer(), talkerNet.localPlayer());
        // Declared before the clients and so destroyed after them, since their handlers point
        // here.
        Connected talkerUp, listenerUp;
        VoiceServer server;
        const DVSESSIONDESC desc{sizeof(DVSESSIONDESC), 0, DVSESSIONTYPE_PEER, DPVCTGUID_TRUESPEECH, 0, 0};
        server.Initialize(&talkerNet, {});
        server.StartSession(&desc, 0);
        VoiceClient talker, listener;
        talker.Initialize(&talkerNet, talkerUp.handler());
        listener.Initialize(&listenerNet, listenerUp.handler());
        // The device files are chosen just before each connect, so each client gets its own pair.
        // The listener connects first, so its connect time precedes the talker's.
        useFileDevices(dir + "/quiet.wav", dir + "/heard.wav");
        connect(listener, listenerUp);
        useFileDevices(dir + "/voice.wav", dir + "/talker_heard.wav");
        connect(talker, talkerUp);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const VoiceStatistics sent = talker.GetStatistics();
        listener.Disconnect(DVFLAGS_SYNC);
        talker.Disconnect(DVFLAGS_SYNC);
        server.StopSession(0);
        // The two clients connect at different times. If the listener connected at 2000 ms and the
        // talker at 2350 ms, the offset is 350 ms, which the alignment needs to relate the
        // recording to the speech.
        const long offsetMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(talkerUp.at - listenerUp.at).count();
        const corvane_test::Alignment best = corvane_test::bestAlignment(
            readWavFile(dir + "/heard.wav"), corvane_test::voicedSignal(), offsetMs, 500);
        state.counters["mouth_to_ear_ms"] = static_cast<double>(best.delayMs);
        state.counters["envelope_correlation"] = best.correlation;
        // For example, 9000 bytes over the 6 seconds give 72000 / 6 = 12000 bits per second. The
        // divisor is the sleep time, not a measured span.
        state.counters["bits_per_second"] = static_cast<double>(sent.bytesSent) * 8 / seconds;
        state.counters["frames_sent"] = static_cast<double>(sent.framesSent);
    }
    for (const char* f : {"/voice.wav", "/quiet.wav", "/heard.wav", "/talker_heard.wav"})
        unlink((dir + f).c_str());
    rmdir(folder);
}
// One iteration already takes over 6 seconds, and the counters are assigned rather than summed, so
// more iterations would keep just the last one's values.
BENCHMARK(BM_VoiceMouthToEar)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
