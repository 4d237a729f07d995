// A stand-in host with the plug-in loaded, in a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/StandInHost.h"

namespace corvane_test {

// A temporary folder removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);

enum class Linking { Dynamic, Static };

// Loads the real plug-in into a real stand-in host. Dynamic loads the built
// libcorvane.so with dlopen; Static uses the entry points linked into the
// test program, so that a test can also reach the plug-in's internals.
class PluginHost : public ::testing::Test {
  protected:
    explicit PluginHost(Linking linking = Linking::Dynamic) : linking_(linking) {}
    void SetUp() override;
    void TearDown() override;

    // Writes the settings file before the plug-in starts.
    void presetSettings(const std::string& ini) { writeFile(dir_.file("host.ini"), ini); }

    host::StandInHost& host() { return *host_; }
    // Runs one script command and fails the test when it is refused.
    void run(const std::string& command);
    // The console's rows, row 0 first.
    std::vector<std::string> console() const;
    std::string settingsValue(const std::string& key) const;
    void openMainWindow() { run("menu"); }

    TempDir dir_;
    Linking linking_;
    std::unique_ptr<host::StandInHost> host_;
};

class StaticPluginHost : public PluginHost {
  protected:
    StaticPluginHost() : PluginHost(Linking::Static) {}
};

} // namespace corvane_test
