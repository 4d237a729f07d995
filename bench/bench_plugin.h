// The stand-in host with the plug-in linked in and its main window open,
// shared by the benchmarks that run the real plug-in in process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/plugin.h"
#include "host/stand_in_host.h"

namespace corvane_bench {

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

inline OpenPlugin& plugin()
{
    static OpenPlugin open;
    return open;
}

} // namespace corvane_bench
