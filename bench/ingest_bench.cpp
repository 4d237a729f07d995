// Ingest: position reports from a loopback server through the plug-in's
// real session (reader thread, incoming queue) to their handler on the
// host's thread, frames running at 30 a second. Each report's send time
// goes into a side table in order; the stream keeps the order, so the
// handler takes the oldest entry as its own and knows how long the report
// waited. Reported: the age at handling in frames (p99 and worst) with 100,
// 500 and 1000 pilots reporting every 5 s, and the lines handled per second
// when the server sends as fast as it can.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/routes.h"
#include "bench/bench_plugin.h"
#include "net/dispatch.h"
#include "net/session.h"
#include "support/packet_text.h"
#include "support/pilot_load.h"
#include "support/server_socket.h"
#include "traffic/traffic_list.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvane_test::PilotLoad;

// The bench's own loopback address, away from the test suite's.
constexpr const char* kServerIp = "127.61.1.1";
constexpr double kFrameSeconds = 1.0 / 30;

// Send times of the reports not yet handled, oldest first.
std::mutex sentMutex;
std::deque<Clock::time_point> sentTimes;
std::vector<double> ages;       // seconds, host's thread only
std::vector<double> frameTimes; // seconds of each idle callback, host's thread only

void timedPositionReport(const PacketRecord& packet)
{
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(sentMutex);
        if (!sentTimes.empty()) {
            ages.push_back(std::chrono::duration<double>(now - sentTimes.front()).count());
            sentTimes.pop_front();
        }
    }
    handleAT(packet);
}

// The plug-in connected to a listening socket of ours, with the position
// route timed; the session and the routes are put back at the end.
class Session {
  public:
    Session() : open_(corvane_bench::plugin())
    {
        listener_ = corvane_test::listenOnLoopback(kServerIp, corvane_test::kServerPort, 1);
        PacketRoutes routes;
        routes.position = &timedPositionReport;
        InstallPacketRoutes(routes);
        auto logon = std::make_unique<PacketRecord>();
        logon->setText("#AP").addField("BENCH1").addField("SERVER");
        OpenServerSession(kServerIp, std::move(logon));
        client_ = accept(listener_, nullptr, nullptr);
        // What the plug-in sends is read and dropped, so that it never blocks.
        drain_ = std::thread([fd = client_] {
            char buffer[4096];
            while (recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        });
    }
    ~Session()
    {
        CloseServerSession();
        shutdown(client_, SHUT_RDWR);
        drain_.join();
        close(client_);
        close(listener_);
        InstallRoutes();
        RemoveAllAircraft(false);
    }
    bool connected() const { return client_ >= 0 && ServerSessionConnected(); }
    bool send(const std::string& line)
    {
        {
            std::lock_guard<std::mutex> lock(sentMutex);
            sentTimes.push_back(Clock::now());
        }
        return corvane_test::sendAll(client_, line + "\r\n");
    }
    void frame()
    {
        const Clock::time_point start = Clock::now();
        open_.host().frame(static_cast<float>(kFrameSeconds));
        frameTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Frames in real time for `seconds`.
    void framesFor(double seconds)
    {
        const Clock::time_point until = Clock::now() + seconds_(seconds);
        while (Clock::now() < until) {
            next_ +=
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrameSeconds));
            frame();
            std::this_thread::sleep_until(next_);
        }
    }
    void startFrames() { next_ = Clock::now(); }

  private:
    static Clock::duration seconds_(double s)
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    }

    corvane_bench::OpenPlugin& open_;
    int listener_ = -1, client_ = -1;
    std::thread drain_;
    Clock::time_point next_;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void resetTables()
{
    std::lock_guard<std::mutex> lock(sentMutex);
    sentTimes.clear();
    ages.clear();
    frameTimes.clear();
}

// `pilots` each report every 5 s, spread evenly, for 5 report rounds; the
// first round fills the traffic list and is measured as well.
void BM_IngestBacklogAge(benchmark::State& state)
{
    const int pilots = static_cast<int>(state.range(0));
    constexpr double kInterval = 5.0, kRounds = 5;
    for (auto _ : state) {
        resetTables();
        Session session;
        if (!session.connected())
            return state.SkipWithError("the plug-in did not connect");
        std::atomic<bool> failed{false};
        std::thread sender([&] {
            const auto gap = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(kInterval / pilots));
            Clock::time_point next = Clock::now();
            for (long n = 0; n < static_cast<long>(pilots * kRounds); ++n) {
                const int index = static_cast<int>(n % pilots);
                const double seconds = static_cast<double>(n) * kInterval / pilots;
                if (!session.send(corvane_test::positionLine(PilotLoad::report(index, seconds, 49.0, 2.5)))) {
                    failed = true;
                    return;
                }
                next += gap;
                std::this_thread::sleep_until(next);
            }
        });
        session.startFrames();
        session.framesFor(kInterval * kRounds + 1.0);
        sender.join();
        if (failed) {
            state.SkipWithError("the plug-in closed the connection");
            return;
        }
    }
    std::vector<double> frames;
    for (double a : ages)
        frames.push_back(a / kFrameSeconds);
    state.counters["lines"] = static_cast<double>(ages.size());
    state.counters["age_p99_frames"] = percentile(frames, 0.99);
    state.counters["age_max_frames"] = percentile(frames, 1.0);
    state.counters["age_median_frames"] = percentile(frames, 0.5);
}
BENCHMARK(BM_IngestBacklogAge)
    ->ArgName("pilots")
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 20000 reports of 1000 pilots sent as fast as the socket takes them, frames
// running at 30 a second: the lines handled per second of wall time from the
// first send to the last handled.
void BM_IngestBurst(benchmark::State& state)
{
    constexpr int kLines = 20000, kPilots = 1000;
    double perSecond = 0;
    for (auto _ : state) {
        std::vector<std::string> lines;
        for (int n = 0; n < kLines; ++n)
            lines.push_back(corvane_test::positionLine(PilotLoad::report(n % kPilots, n * 0.005, 49.0, 2.5)));
        resetTables();
        Session session;
        if (!session.connected())
            return state.SkipWithError("the plug-in did not connect");
        const Clock::time_point start = Clock::now();
        std::thread sender([&] {
            for (const std::string& line : lines)
                if (!session.send(line))
                    return;
        });
        session.startFrames();
        const Clock::time_point limit = start + std::chrono::seconds(60);
        while (ages.size() < static_cast<std::size_t>(kLines) && Clock::now() < limit)
            session.framesFor(kFrameSeconds);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        sender.join();
        perSecond = static_cast<double>(ages.size()) / wall;
    }
    state.counters["handled_per_s"] = perSecond;
    state.counters["age_max_frames"] = percentile(ages, 1.0) / kFrameSeconds;
    state.counters["frames"] = static_cast<double>(frameTimes.size());
    state.counters["frame_median_us"] = percentile(frameTimes, 0.5) * 1e6;
    state.counters["frame_max_us"] = percentile(frameTimes, 1.0) * 1e6;
}
BENCHMARK(BM_IngestBurst)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
