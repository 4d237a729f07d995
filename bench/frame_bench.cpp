// What one frame costs the host: the idle loop with the main window open,
// and one console line (a fixed number of host calls, no allocation of the
// plug-in's own). Both run through the real stand-in host.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "app/idle.h"
#include "app/plugin.h"
#include "core/console.h"
#include "core/globals.h"
#include "core/options.h"
#include "host/stand_in_host.h"

namespace {

// The stand-in host with the plug-in linked in and its main window open.
class OpenPlugin {
  public:
    OpenPlugin()
    {
        const std::string folder = (std::filesystem::temp_directory_path() / "corvane-bench").string();
        std::filesystem::create_directories(folder);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        host::HostOptions options;
        options.dataDir = CORVANE_BENCH_DATA;
        options.settingsFile = folder + "/host.ini";
        options.out = &quiet_;
        host_ = std::make_unique<host::StandInHost>(options);
        std::string error;
        const host::PluginExports exports{&DLLInitPrivate, &DLLGetSDKVersion, &DLLGetReferenceNumber,
                                          &DLLInit, &DLLKill};
        if (!host_->load(exports, error))
            throw std::runtime_error(error);
        host_->chooseMenuItem();
    }
    host::StandInHost& host() { return *host_; }

  private:
    std::ostringstream quiet_;
    std::unique_ptr<host::StandInHost> host_;
};

OpenPlugin& plugin()
{
    static OpenPlugin open;
    return open;
}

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
