// The weather cycle when what it depends on fails: a web service that takes
// the request and never answers, and a METAR folder the plug-in cannot
// write in. The frames go on, the console says what happened, the weather
// already set stays, and the next cycle works once the fault is gone.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "support/metar_service.h"
#include "weather/weather.h"
#include "weather_fixture.h"

namespace corvane_test {
namespace {

class WeatherFaults : public WeatherHost {
  protected:
    std::string settings() const override { return "[Corvane]\nMetarHost=" + webService() + "\n"; }
    void SetUp() override
    {
        WeatherHost::SetUp();
        atLfpg();
        openMainWindow();
        WeatherTable table;
        table.setReport("LFPG", "LFPG DDHHMMZ 24010KT 9999 FEW030 BKN045 18/12 Q1013 NOSIG");
        service_ = std::make_unique<MetarService>(OwnLoopbackAddress(1), 8080, table);
    }
    void TearDown() override
    {
        WeatherHost::TearDown();
        service_.reset();
    }
    int count(const std::string& line) const
    {
        const auto lines = consoleLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // Runs `secondsLeft` one-second frames, so that the countdown passes 0
    // and starts the next fetch (one more than the cycle's 300, as it starts
    // when it is below 0), then real-time frames until that fetch has ended.
    void nextCycle(int secondsLeft)
    {
        const std::size_t asked = service_->requests().size();
        seconds(secondsLeft);
        ASSERT_TRUE(service_->waitForRequests(asked + 1, kWait));
        for (int i = 0; i < 400 && WebFetchesRunning() > 0; ++i)
            runFor(0.05);
        ASSERT_EQ(WebFetchesRunning(), 0);
        host().frame(0.0f);
    }
    // The first cycle sets the weather at LFPG; returns what the host has.
    host::HostWeather firstWeather()
    {
        nextCycle(11);
        EXPECT_EQ(count("======> Local Metar updated"), 1);
        const host::HostWeather set = host().weather();
        EXPECT_EQ(set.station, "LFPG");
        return set;
    }
    std::string metarFolder() const { return host_->workDir() + "/METAR"; }

    std::unique_ptr<MetarService> service_;
};

TEST_F(WeatherFaults, AStalledServiceIsGivenUpWhileTheFramesGoOnAndTheNextCycleWorks)
{
    const host::HostWeather before = firstWeather();
    const std::string file = metarFile();

    service_->setMode(MetarService::Mode::Stall);
    const std::size_t asked = service_->requests().size();
    seconds(301);
    ASSERT_TRUE(service_->waitForRequests(asked + 1, kWait));
    int framesWhileWaiting = 0;
    while (WebFetchesRunning() > 0 && framesWhileWaiting < 400) {
        runFor(0.05);
        ++framesWhileWaiting;
    }
    EXPECT_GT(framesWhileWaiting, 10) << "the fetch waits on its own thread";
    EXPECT_EQ(WebFetchesRunning(), 0) << "the fetch gives up within its time-outs";
    host().frame(0.0f);
    EXPECT_EQ(count("Failed to access " + webService() + ", check your connection !"), 1);
    EXPECT_EQ(count("======> Local Metar updated"), 1);
    EXPECT_EQ(host().weather().report, before.report);
    EXPECT_EQ(metarFile(), file);

    service_->setMode(MetarService::Mode::Answer);
    nextCycle(301);
    EXPECT_EQ(count("======> Local Metar updated"), 2);
    EXPECT_EQ(host().weather().station, "LFPG");
}

// What stands where the METAR folder should be; each case breaks it after
// a first report was set and mends it before the next cycle.
TEST_F(WeatherFaults, AMetarFolderThatCannotBeWrittenInIsReportedAndTheWeatherStays)
{
    const struct {
        const char* what;
        std::function<void(const std::string&)> breakIt;
        const char* reason;
    } faults[] = {
        {"missing", [](const std::string& folder) { std::filesystem::remove_all(folder); },
         "No such file or directory"},
        {"a file in its place",
         [](const std::string& folder) {
             std::filesystem::remove_all(folder);
             writeFile(folder, "not a folder\n");
         },
         "Not a directory"},
    };
    const host::HostWeather before = firstWeather();
    int updates = 1;
    for (const auto& f : faults) {
        f.breakIt(metarFolder());
        nextCycle(301);
        EXPECT_EQ(count("Cannot write the METAR file " + metarFolder() + "/CVMetarTemp.txt (" + f.reason +
                        "): the weather stays as it was"),
                  1)
            << f.what;
        EXPECT_EQ(count("======> Local Metar updated"), updates) << f.what;
        EXPECT_EQ(host().weather().report, before.report) << f.what;

        std::filesystem::remove_all(metarFolder());
        std::filesystem::create_directory(metarFolder());
        nextCycle(301);
        EXPECT_EQ(count("======> Local Metar updated"), ++updates) << f.what;
        EXPECT_EQ(host().weather().station, "LFPG") << f.what;
    }
}

TEST_F(WeatherFaults, AReadOnlyMetarFolderIsReportedAndTheWeatherStays)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "runs as root, for whom a read-only folder is still writable";
    const host::HostWeather before = firstWeather();
    ASSERT_EQ(::chmod(metarFolder().c_str(), 0555), 0);
    nextCycle(301);
    ::chmod(metarFolder().c_str(), 0755);
    EXPECT_EQ(count("Cannot write the METAR file " + metarFolder() +
                    "/CVMetarTemp.txt (Permission denied): the weather stays as it was"),
              1);
    EXPECT_EQ(host().weather().report, before.report);
}

} // namespace
} // namespace corvane_test
