// What one frame costs the host: the idle loop with the main window open,
// and one console line (a fixed number of host calls, no allocation of the
// plug-in's own). Both run through the real stand-in host.
#include <benchmark/benchmark.h>

#include "app/idle.h"
#include "bench/bench_plugin.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/options.h"

namespace {

using corvane_bench::OpenPlugin;
using corvane_bench::plugin;

void BM_IdleFrameOffline(benchmark::State& state)
{
    OpenPlugin& open = plugin();
    for (auto _ : state)
        DLLIdle(1.0f / 30);
    benchmark::DoNotOptimize(open);
}
BENCHMARK(BM_IdleFrameOffline);

void BM_ConsoleLine(benchmark::State& state)
{
    plugin();
    for (auto _ : state)
        ConsolePrint("MESH : Pilot %s joined the session", "ABC123");
}
BENCHMARK(BM_ConsoleLine);

} // namespace
