// What a position report costs as the sky fills: "@" of a new pilot and of
// a known one with 1, 100 and 1000 aircraft listed, through the real
// dispatcher and traffic list.
#include <benchmark/benchmark.h>

#include <string>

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
    state.counters["listed"] = static_cast<double>(trafficList().count() + 1);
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
    state.counters["listed"] = static_cast<double>(trafficList().count());
}
BENCHMARK(BM_HandleATKnownPilot)->Arg(1)->Arg(100)->Arg(1000);

} // namespace
