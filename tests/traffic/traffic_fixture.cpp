#include "traffic/traffic_fixture.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "core/idle.h"
#include "core/plugin.h"

namespace corvane_test {

namespace fs = std::filesystem;

std::string OwnLoopbackAddress()
{
    // Null when no test is running, so this may be called only from a test or its fixture.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // 127.101.x.y: apart from the addresses other test folders use.
    const std::size_t h = std::hash<std::string>{}(name) % 65000;
    return "127.101." + std::to_string(h / 250) + "." + std::to_string(h % 250 + 1);
}

std::string MakeDataFolder(const TempDir& dir, const std::string& server,
                           const std::vector<std::string>* models)
{
    const std::string data = dir.file("data");
    fs::create_directory(data);
    for (const auto& entry : fs::directory_iterator(CORVANE_TEST_DATA)) {
        const std::string name = entry.path().filename().string();
        // Both names are made afresh below; a link left here would lead those writes back into the
        // project's own data.
        if (name == "cvConnect.win" || (models != nullptr && name == "cvdat"))
            continue;
        fs::create_symlink(entry.path(), fs::path(data) / name);
    }
    if (models != nullptr) {
        fs::create_directory(data + "/cvdat");
        // An empty list leaves an empty cvdat folder. copy_file throws when a model is missing or
        // is listed twice.
        for (const std::string& model : *models)
            fs::copy_file(fs::path(CORVANE_TEST_DATA) / "cvdat" / model, fs::path(data) / "cvdat" / model);
    }
    writeFile(data + "/cvConnect.win", "window \"Connect\"\npopup ipMN item ip01 \"" + server +
                                           "\"\nfield csgn\nfield user\nfield pwd_ password\nfield fnam\n"
                                           "field lnam\nfield base\nbutton okBn text \"Connect\"\n"
                                           "button cncl text \"Cancel\"\n");
    return data;
}

void TrafficHost::SetUp()
{
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    address_ = OwnLoopbackAddress();
    data_ = MakeDataFolder(dir_, address_, models());
    // The plug-in opens its model table in the host's current folder.
    ASSERT_EQ(chdir(data_.c_str()), 0);
    server_ = std::make_unique<TestServer>(address_);

    host::HostOptions options;
    options.dataDir = data_;
    options.settingsFile = dir_.file("host.ini");
    // The options keep only a pointer, so the stream is static and outlives every host.
    static std::ostringstream quiet;
    options.out = &quiet;
    host_ = std::make_unique<host::StandInHost>(options);
    const host::PluginExports exports{&DLLInitPrivate, &DLLGetSDKVersion, &DLLGetReferenceNumber, &DLLInit,
                                      &DLLKill};
    std::string error;
    ASSERT_TRUE(host_->load(exports, error)) << error;
    run("menu");
}

void TrafficHost::TearDown()
{
    // The host goes first, while the server it may be connected to still exists. Either pointer
    // can be null here, since TearDown also runs after a SetUp that stopped at a failed assertion.
    host_.reset();
    server_.reset();
}

void TrafficHost::run(const std::string& command)
{
    std::string error;
    // A failure ends only this method; callers go on unless they check for fatal failures.
    ASSERT_TRUE(host_->execute(command, error)) << command << ": " << error;
}

void TrafficHost::logOn(const std::string& callsign)
{
    run("choose cvMN cnmn conn");
    if (host_->isWindowOpen('cvAC'))
        run("close cvAC");
    run("set-text cvCN csgn " + callsign);
    run("set-text cvCN user 1234");
    run("set-text cvCN pwd_ secret");
    run("set-text cvCN fnam Ann");
    run("set-text cvCN lnam Lee");
    run("set-text cvCN base EGLL");
    run("choose cvCN ipMN 0");
    run("click cvCN okBn");
    // This wait runs no frames, so the click alone must bring the connection about.
    ASSERT_TRUE(server_->waitForClient(kTrafficWait));
    ASSERT_TRUE(awaitLine("^#AP"));
}

bool TrafficHost::awaitLine(const std::string& regex, std::string* line)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kTrafficWait);
    while (std::chrono::steady_clock::now() < end) {
        // A full wait of 10 s is at most about 500 passes, which is only 0.5 s of simulated time.
        if (server_->waitForLine(regex, 0.02, line))
            return true;
        host_->frame(0.001f);
    }
    return false;
}

std::string TrafficHost::nextReport()
{
    // A frame just long enough to end the countdown, so that the pilot's
    // aircraft moves next to nothing before it is read.
    idleTimers().position = 0.0005f;
    host_->frame(0.001f);
    std::string line;
    return awaitLine("^@", &line) ? line : "";
}

void TrafficHost::deliver(const std::string& line)
{
    server_->sendLine(line);
    // The reader thread queues it within its 50 ms pass; the idle loop then
    // handles one packet a frame.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // The whole 300 ms always pass, in at most 60 frames, and nothing here checks that the line
    // was handled.
    while (std::chrono::steady_clock::now() < end) {
        host_->frame(0.001f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> TrafficHost::consoleLines() const
{
    std::vector<std::string> found;
    // The prefix has nine characters. An empty console line is kept as "", and a shorter output
    // line simply does not match.
    for (const std::string& line : host_->output())
        if (line.compare(0, 9, "console: ") == 0)
            found.push_back(line.substr(9));
    return found;
}

} // namespace corvane_test
