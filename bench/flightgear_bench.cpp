// What the FlightGear bridge costs the host's frame with 1 and 100 aircraft
// shown: a frame that sends every aircraft (one in three at 30 frames a
// second and 10 sends a second) and a frame that only reads FlightGear.
// FlightGear is played by a UDP sink on loopback; the property link finds
// nobody and keeps retrying on its own thread, as with FlightGear gone.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

#include "host/flightgear/bridge.h"
#include "host/stand_in_host.h"

namespace {

int boundUdp(int& port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
    return fd;
}

template <class Fn> Fn op(const host::StandInHost& h, int slot)
{
    return reinterpret_cast<Fn>(h.table()[slot]);
}

// A host without a plug-in holding `count` named aircraft near KSFO, and a
// bridge to a FlightGear sink.
class Sky {
  public:
    Sky(int count, double sendRateHz)
    {
        host::HostOptions options;
        options.dataDir = CORVANE_BENCH_DATA;
        options.settingsFile = "/nonexistent/host.ini";
        options.out = &quiet_;
        host_ = std::make_unique<host::StandInHost>(options);
        int sinkPort = 0, ownPort = 0;
        sink_ = boundUdp(sinkPort);
        close(boundUdp(ownPort));
        for (int i = 0; i < count; ++i) {
            host::ObjectRecord* o = op<host::CreateObjectFn>(*host_, host::kCreateObject)("cvdat\\B738.cvx");
            const std::string name = "AC" + std::to_string(i);
            op<host::SetObjectNamesFn>(*host_, host::kSetObjectNames)(&o->ref, name.c_str(), name.c_str());
            const host::Position at{(37.6 + 0.001 * i) * 3600, (360 - 122.4) * 3600, 3000};
            op<host::SetObjectPositionFn>(*host_, host::kSetObjectPosition)(&o->ref, &at);
            const host::Vector3 velocity{100, 0, 200};
            op<host::SetObjectWorldVelocityFn>(*host_, host::kSetObjectWorldVelocity)(&o->ref, &velocity);
        }
        host::flightgear::BridgeOptions b;
        b.propertyPort = 9; // nobody there
        b.multiplayerIn = sinkPort;
        b.multiplayerOut = ownPort;
        b.sendRateHz = sendRateHz;
        bridge_ = std::make_unique<host::flightgear::Bridge>(*host_, b);
        std::string error;
        bridge_->start(error);
    }
    ~Sky()
    {
        bridge_.reset();
        close(sink_);
    }
    void frame()
    {
        bridge_->beforeFrame();
        bridge_->afterFrame();
    }
    void drain()
    {
        char buffer[2048];
        while (recv(sink_, buffer, sizeof buffer, 0) > 0) {
        }
    }
    std::size_t shown() const { return bridge_->shownCount(); }

  private:
    std::ostringstream quiet_;
    std::unique_ptr<host::StandInHost> host_;
    std::unique_ptr<host::flightgear::Bridge> bridge_;
    int sink_ = -1;
};

void BM_BridgeFrameSendingEveryAircraft(benchmark::State& state)
{
    Sky sky(static_cast<int>(state.range(0)), 1e9);
    int frames = 0;
    for (auto _ : state) {
        sky.frame();
        if (++frames % 16 == 0) {
            state.PauseTiming();
            sky.drain();
            state.ResumeTiming();
        }
    }
    state.counters["shown"] = static_cast<double>(sky.shown());
}
BENCHMARK(BM_BridgeFrameSendingEveryAircraft)->Arg(1)->Arg(100);

void BM_BridgeFrameBetweenSends(benchmark::State& state)
{
    Sky sky(static_cast<int>(state.range(0)), 1e-6);
    sky.frame(); // the first frame sends
    for (auto _ : state)
        sky.frame();
}
BENCHMARK(BM_BridgeFrameBetweenSends)->Arg(1)->Arg(100);

} // namespace
