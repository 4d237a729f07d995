// What a position report costs as the sky fills: "@" of a new pilot and of
// a known one with 1, 100 and 1000 aircraft listed, through the real
// dispatcher and traffic list.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/idle.h"
#include "bench/bench_plugin.h"
#include "core/globals.h"
#include "core/options.h"
#include "net/dispatch.h"
#include "net/packet_record.h"
#include "traffic/traffic_list.h"

namespace {

std::string report(int pilot)
{
    // Near the own aircraft, which sits at 0 N 0 E until the host moves it.
    const double offset = 0.001 * (pilot % 100);
    return "@N:PILOT" + std::to_string(pilot) + ":1200:1:" + std::to_string(offset) + ":" +
           std::to_string(offset) + ":3000:140:4194304:0";
}

void handle(const std::string& line)
{
    PacketRecord packet(line.c_str());
    DispatchPacket(packet);
}

// Fills the list to `count` pilots (removing any beyond).
void fillTo(int count)
{
    options().trafficDistance = 100;
    trafficList().RemoveAllAircraft(true);
    for (int i = 0; i < count; ++i)
        handle(report(i));
}

void BM_HandleATNewPilot(benchmark::State& state)
{
    corvane_bench::plugin();
    const int listed = static_cast<int>(state.range(0)) - 1;
    fillTo(listed);
    const std::string line = report(listed);
    const std::string callsign = "PILOT" + std::to_string(listed);
    for (auto _ : state) {
        handle(line);
        state.PauseTiming();
        trafficList().RemoveAircraft(trafficList().FindByCallsign(callsign.c_str()));
        state.ResumeTiming();
    }
    state.counters["listed"] = static_cast<double>(trafficList().Count() + 1);
}
BENCHMARK(BM_HandleATNewPilot)->Arg(1)->Arg(100)->Arg(1000);

void BM_HandleATKnownPilot(benchmark::State& state)
{
    corvane_bench::plugin();
    const int listed = static_cast<int>(state.range(0));
    fillTo(listed);
    const std::string line = report(listed / 2);
    for (auto _ : state)
        handle(line);
    state.counters["listed"] = static_cast<double>(trafficList().Count());
}
BENCHMARK(BM_HandleATKnownPilot)->Arg(1)->Arg(100)->Arg(1000);

// A frame with 1000 pilots in range, each reporting every 5 s: at 30 frames
// a second that is 6 or 7 reports a frame, then the idle loop (which
// refills the pilot popup when the list changed).
void BM_FrameWithThousandPilotsReporting(benchmark::State& state)
{
    corvane_bench::plugin();
    constexpr int kPilots = 1000;
    fillTo(kPilots);
    std::vector<std::string> lines;
    for (int i = 0; i < kPilots; ++i)
        lines.push_back(report(i));
    int next = 0;
    double owed = 0;
    for (auto _ : state) {
        for (owed += kPilots / 5.0 / 30.0; owed >= 1; owed -= 1) {
            handle(lines[next]);
            next = (next + 1) % kPilots;
        }
        DLLIdle(1.0f / 30);
    }
    state.counters["listed"] = static_cast<double>(trafficList().Count());
}
BENCHMARK(BM_FrameWithThousandPilotsReporting);

} // namespace
