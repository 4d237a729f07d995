#include "support/traffic_fixture.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/idle.h"
#include "core/globals.h"
#include "core/options.h"
#include "support/server_port.h"

namespace corvane_test {

void TrafficHost::SetUp()
{
    address_ = OwnLoopbackAddress();
    const std::string problem = ServerPortProblem(address_);
    if (!problem.empty())
        GTEST_SKIP() << problem;
    servers_ = {address_};
    prepare();
    // The plug-in opens its model table in the host's current folder.
    ASSERT_EQ(chdir(data_.c_str()), 0);
    server_ = std::make_unique<TestServer>(address_);
    ASSERT_NO_FATAL_FAILURE(load());
    run("menu");
}

void TrafficHost::TearDown()
{
    PluginHost::TearDown();
    server_.reset();
}

void TrafficHost::logOn(const std::string& callsign)
{
    Pilot pilot;
    pilot.callsign = callsign;
    connect(pilot);
    ASSERT_TRUE(server_->waitForClient(kWait));
    ASSERT_TRUE(awaitLine("^#AP"));
}

bool TrafficHost::awaitLine(const std::string& regex, std::string* line)
{
    return pollForLine(*server_, regex, kWait, line, 0.02, [this] { host_->frame(0.001f); });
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
    settle();
}

void TrafficHost::settle()
{
    // The reader thread queues a line within its 50 ms pass; the idle loop
    // then handles one packet a frame.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) {
        host_->frame(0.001f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace corvane_test
