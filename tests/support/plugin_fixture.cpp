#include "support/plugin_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/plugin.h"

namespace corvane_test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void PluginHost::SetUp()
{
    // Keys and other per-user files of the plug-in stay inside the test's folder.
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    host::HostOptions options;
    options.pluginPath = CORVANE_TEST_PLUGIN;
    options.dataDir = CORVANE_TEST_DATA;
    options.settingsFile = dir_.file("host.ini");
    static std::ostringstream quiet;
    options.out = &quiet;
    host_ = std::make_unique<host::StandInHost>(options);
    std::string error;
    bool loaded = false;
    if (linking_ == Linking::Static) {
        const host::PluginExports exports{&DLLInitPrivate, &DLLGetSDKVersion, &DLLGetReferenceNumber,
                                          &DLLInit, &DLLKill};
        loaded = host_->load(exports, error);
    } else {
        loaded = host_->load(error);
    }
    ASSERT_TRUE(loaded) << error;
}

void PluginHost::TearDown()
{
    host_.reset();
}

void PluginHost::run(const std::string& command)
{
    std::string error;
    ASSERT_TRUE(host_->execute(command, error)) << command << ": " << error;
}

std::vector<std::string> PluginHost::console() const
{
    return host_->listColumn0('cvMN', 'hist');
}

std::string PluginHost::settingsValue(const std::string& key) const
{
    std::smatch match;
    const std::string text = host_->settingsText();
    if (std::regex_search(text, match, std::regex("(^|\n)" + key + "=([^\r\n]*)")))
        return match[2];
    return "";
}

} // namespace corvane_test
