// Peer mode: how long a state message takes from one member's send to the
// other's handler over loopback, and how far from the true path a member is
// drawn between its messages, by the player list's straight-line advance
// against drawing the last received position.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_plugin.h"
#include "peer/cdp_player_list.h"
#include "platform/peer/address.h"
#include "platform/peer/peer.h"

namespace {

using namespace platform::peer;
using Clock = std::chrono::steady_clock;

// The bench's own loopback addresses, away from the test suite's.
constexpr const char* kHostIp = "127.61.0.1";
constexpr const char* kJoinerIp = "127.61.0.2";
constexpr const char* kPluginIp = "127.61.0.3";

// The port on this machine, or at `ip` when one is given.
Address sessionAddress(std::uint32_t port, const char* ip = nullptr)
{
    Address a;
    a.SetSP(CLSID_DP8SP_TCPIP);
    if (ip != nullptr)
        a.addString(DPNA_KEY_HOSTNAME, Widen(ip));
    a.addDword(DPNA_KEY_TRAVERSALMODE, DPNA_TRAVERSALMODE_PORTRECOMMENDED);
    a.addDword(DPNA_KEY_PORT, port);
    return a;
}

// One member that stamps every state message it receives with the time it
// arrived and the time the sender wrote into it.
class Member {
  public:
    Member(const std::string& ip, const std::string& name) : peer(ip)
    {
        peer.Initialize([this](MessageId id, void* m) { return onMessage(id, m); }, 0);
        PlayerInfo info;
        info.infoFlags = DPNINFO_NAME | DPNINFO_DATA;
        info.name = Widen(name);
        info.data.assign(kMaxPlayerDataSize, 0);
        peer.SetPeerInfo(info, DPNSETPEERINFO_SYNC);
    }
    ~Member() { peer.Close(); }

    // Players besides this one, counted as their CREATE_PLAYER arrive.
    bool waitForPlayers(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return players_ >= n; });
    }
    // The latency of the next message, or a negative value when none came.
    double waitForLatency(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return !latencies_.empty(); }))
            return -1;
        const double l = latencies_.front();
        latencies_.pop_front();
        return l;
    }

    Peer peer;

  private:
    HRESULT onMessage(MessageId id, void* message)
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (id == DPN_MSGID_CREATE_PLAYER) {
            ++players_;
        } else if (id == DPN_MSGID_RECEIVE) {
            const auto* m = static_cast<MsgReceive*>(message);
            Clock::rep sent = 0;
            if (m->size == sizeof(PeerStateRecord)) {
                std::memcpy(&sent, m->data + offsetof(PeerStateRecord, orientation), sizeof sent);
                latencies_.push_back(
                    std::chrono::duration<double, std::micro>(now - Clock::time_point(Clock::duration(sent)))
                        .count());
            }
        }
        changed_.notify_all();
        return S_OK;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int players_ = 0;
    std::deque<double> latencies_;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// An 80-byte unguaranteed state message from SendTo to the other member's
// handler, one message in flight at a time.
void BM_PeerStateLatency(benchmark::State& state)
{
    Member host(kHostIp, "HOSTA"), joiner(kJoinerIp, "JOINB");
    ApplicationDesc desc;
    desc.guidApplication = kApplicationGuid;
    desc.flags = kHostSessionFlags;
    desc.maxPlayers = kMaxPlayers;
    desc.sessionName = Widen("HOSTA_bench");
    AsyncHandle handle = 0;
    if (host.peer.Host(desc, sessionAddress(kHostPort)) != S_OK ||
        joiner.peer.Connect(desc, sessionAddress(kHostPort, kHostIp), sessionAddress(kDevicePort), nullptr, 0,
                            nullptr, nullptr, &handle, 0) != DPNSUCCESS_PENDING ||
        !host.waitForPlayers(2) || !joiner.waitForPlayers(2)) {
        state.SkipWithError("the two members did not meet");
        return;
    }
    std::vector<double> latencies;
    int lost = 0;
    PeerStateRecord message;
    for (auto _ : state) {
        const Clock::rep sent = Clock::now().time_since_epoch().count();
        std::memcpy(&message.orientation, &sent, sizeof sent);
        host.peer.SendTo(DPNID_ALL_PLAYERS_GROUP, &message, sizeof message, 90, nullptr, nullptr,
                         DPNSEND_NOCOMPLETE | DPNSEND_NOLOOPBACK);
        const double l = joiner.waitForLatency(std::chrono::milliseconds(200));
        if (l < 0) {
            ++lost;
            state.SetIterationTime(0.2);
            continue;
        }
        latencies.push_back(l);
        state.SetIterationTime(l * 1e-6);
    }
    state.counters["median_us"] = percentile(latencies, 0.5);
    state.counters["p99_us"] = percentile(latencies, 0.99);
    state.counters["max_us"] = percentile(latencies, 1.0);
    state.counters["lost"] = lost;
}
BENCHMARK(BM_PeerStateLatency)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

// The stand-in host's conversion: feet along a meridian per arc-second.
const double kFeetPerArcSecond = 20925646.0 * M_PI / (180.0 * 3600.0);
constexpr double kMetresPerFoot = 0.3048;
constexpr double kRadiansPerDegree = M_PI / 180.0;

// A member's true flight: 250 knots from 50 degrees north, level, turning
// at `turnRate` degrees a second (0: straight), at member time t seconds.
struct Flight {
    double turnRate;
    static constexpr double kSpeed = 250 * 1.6877778; // feet per second
    static constexpr double kLatitude = 50 * 3600.0;  // arc-seconds
    static constexpr double kHeading = 60 * kRadiansPerDegree;

    double heading(double t) const { return kHeading + turnRate * kRadiansPerDegree * t; }
    // (east, north) feet from the start.
    void offset(double t, double& east, double& north) const
    {
        if (turnRate == 0) {
            east = kSpeed * t * std::sin(kHeading);
            north = kSpeed * t * std::cos(kHeading);
            return;
        }
        const double r = kSpeed / (turnRate * kRadiansPerDegree);
        east = r * (std::cos(kHeading) - std::cos(heading(t)));
        north = r * (std::sin(heading(t)) - std::sin(kHeading));
    }
    host::Position position(double t) const
    {
        double east = 0, north = 0;
        offset(t, east, north);
        const double cosLat = std::cos(kLatitude / 3600.0 * kRadiansPerDegree);
        return {kLatitude + north / kFeetPerArcSecond, east / (kFeetPerArcSecond * cosLat), 10000};
    }
    PeerStateRecord message(std::uint32_t tick, double t) const
    {
        PeerStateRecord s;
        s.tick = tick;
        s.orientation = {0, heading(t), 0};
        s.velocity = {kSpeed * std::sin(heading(t)), 0, kSpeed * std::cos(heading(t))};
        s.position = position(t);
        return s;
    }
};

double distanceMetres(const host::Position& a, const host::Position& b)
{
    const double cosLat = std::cos(Flight::kLatitude / 3600.0 * kRadiansPerDegree);
    const double north = (a.lat - b.lat) * kFeetPerArcSecond;
    const double east = (a.lon - b.lon) * kFeetPerArcSecond * cosLat;
    return std::sqrt(north * north + east * east + (a.alt - b.alt) * (a.alt - b.alt)) * kMetresPerFoot;
}

const host::HostObject* shown(const std::vector<host::HostObject>& objects, const std::string& name)
{
    for (const auto& o : objects)
        if (o.name == name)
            return &o;
    return nullptr;
}

// A member sending every 150 ms, its messages 1 ms on the way, seen by a
// host drawing 30 frames a second for 60 s: every frame the drawn aircraft
// is compared with where the member truly is at that moment. The player
// list aligns the member's clock with its first message when that message
// is applied, at the frame after its arrival: the time it waited (1 ms: it
// arrived just before a frame; 33 ms: just after one) stays in the
// alignment, and the advance falls behind the truth by as much.
void flyAndMeasure(benchmark::State& state, double turnRate)
{
    setenv("CORVANE_PEER_ADDRESS", kPluginIp, 1);
    corvane_bench::OpenPlugin& open = corvane_bench::plugin();
    CDPPlayerList* list = g_pDPPlayerList;
    if (list == nullptr) {
        state.SkipWithError("no player list");
        return;
    }
    const std::string name = turnRate == 0 ? "STRAIGHT" : "TURNING";
    const Flight flight{turnRate};
    constexpr std::uint32_t kMemberStart = 5000, kLocalStart = 90000, kDelayMs = 1, kSendMs = 150;
    constexpr double kFrameMs = 1000.0 / 30, kSeconds = 60, kSettle = 2;
    // The member's first message goes out so that it is applied at frame 2.
    const auto firstWait = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t phase = static_cast<std::uint32_t>(std::lround(2 * kFrameMs)) - firstWait;
    double worstAdvanced = 0, worstLast = 0, sumAdvanced = 0, sumLast = 0;
    int frames = 0;
    for (auto _ : state) {
        auto record = std::make_unique<PeerPlayerRecord>();
        record->id = 91;
        record->name = std::u16string(name.begin(), name.end());
        std::strncpy(record->data.modelFile, "B738.cvx", sizeof record->data.modelFile - 1);
        record->data.position = flight.position(0);
        const int slot = list->Add(std::move(record), "127.61.0.9:7464", false);
        list->CreateNewPlayerAircraft();
        std::uint32_t nextSend = 0; // member milliseconds since its start
        host::Position lastReceived = flight.position(0);
        for (int f = 0; f * kFrameMs < kSeconds * 1000; ++f) {
            const double localMs = f * kFrameMs;
            const auto nowMs = static_cast<std::uint32_t>(std::lround(localMs));
            open.host().frame(static_cast<float>(kFrameMs / 1000));
            while (phase + nextSend + kDelayMs <= nowMs) {
                const PeerStateRecord s = flight.message(kMemberStart + nextSend, nextSend / 1000.0);
                list->RecordState(slot, reinterpret_cast<const std::uint8_t*>(&s), sizeof s);
                lastReceived = s.position;
                nextSend += kSendMs;
            }
            list->DLLIdleWhatsNewAt(kLocalStart + nowMs);
            if (localMs < kSettle * 1000)
                continue;
            const std::vector<host::HostObject> objects = open.host().hostObjects();
            const host::HostObject* o = shown(objects, name);
            if (o == nullptr) {
                state.SkipWithError("the member's aircraft is not shown");
                return;
            }
            const host::Position truth = flight.position((localMs - phase) / 1000);
            const double advanced = distanceMetres(o->position, truth),
                         last = distanceMetres(lastReceived, truth);
            worstAdvanced = std::max(worstAdvanced, advanced);
            worstLast = std::max(worstLast, last);
            sumAdvanced += advanced;
            sumLast += last;
            ++frames;
        }
        list->Remove(slot);
    }
    state.counters["advanced_max_m"] = worstAdvanced;
    state.counters["advanced_mean_m"] = frames > 0 ? sumAdvanced / frames : 0;
    state.counters["last_received_max_m"] = worstLast;
    state.counters["last_received_mean_m"] = frames > 0 ? sumLast / frames : 0;
}

void BM_PeerPositionErrorStraight(benchmark::State& state)
{
    flyAndMeasure(state, 0);
}
BENCHMARK(BM_PeerPositionErrorStraight)->ArgName("first_wait_ms")->Arg(1)->Arg(33)->Iterations(1);

void BM_PeerPositionErrorRateOneTurn(benchmark::State& state)
{
    flyAndMeasure(state, 3);
}
BENCHMARK(BM_PeerPositionErrorRateOneTurn)->ArgName("first_wait_ms")->Arg(1)->Arg(33)->Iterations(1);

} // namespace
