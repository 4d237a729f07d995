// The METAR of the nearest airport from the web service while offline,
// through the real plug-in, the stand-in host and a service on loopback.
#include <gmock/gmock.h>

#include <regex>

#include "core/host.h"
#include "weather/weather.h"
#include "weather_fixture.h"

namespace {

using corvane_test::HttpResponder;
using corvane_test::kWait;
using corvane_test::Linking;
using corvane_test::reportOf;
using corvane_test::rewrittenAtLfpg;
using corvane_test::WeatherHost;

class WebWeather : public WeatherHost {
  protected:
    explicit WebWeather(Linking linking = Linking::Static) : WeatherHost(linking) {}
    std::string settings() const override { return "[Corvane]\nMetarHost=" + webService() + "\n"; }
    void SetUp() override
    {
        WeatherHost::SetUp();
        atLfpg();
        openMainWindow();
    }
    // Waits until no fetch thread is left, then lets the idle loop take
    // what the last one brought, in a frame that moves no countdown.
    void settle()
    {
        awaitFetches();
        host().frame(0.0f);
    }
    void awaitFetches()
    {
        for (int i = 0; i < 1000 && WebFetchesRunning() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Runs frames in real time until the service has had `count` requests.
    bool awaitRequests(HttpResponder& service, std::size_t count)
    {
        for (int i = 0; i < 200 && service.requests().size() < count; ++i)
            runFor(0.05);
        return service.requests().size() >= count;
    }
};

TEST_F(WebWeather, NearestAirportsReportIsRewrittenWrittenAndLoaded)
{
    HttpResponder service(corvane_test::OwnLoopbackAddress(1), 8080, reportOf("LFPG"));
    seconds(11);
    ASSERT_TRUE(service.waitForRequests(1, kWait));
    ASSERT_TRUE(waitForConsole("Filter METAR : .*"));
    EXPECT_THAT(consoleLines(), testing::Contains("======> Local Metar updated"));
    EXPECT_THAT(consoleLines(), testing::Contains("Filter METAR : " + rewrittenAtLfpg()));

    const std::string head = service.requests().at(0);
    EXPECT_EQ(head.rfind("GET /network/metar.asp?id=LFPG HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: Mozilla/3.0 (compatible)\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAccept: */*\r\n"), std::string::npos) << head;

    const std::regex file("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}\r\n" + rewrittenAtLfpg() + "\r\n\r\n");
    EXPECT_TRUE(std::regex_match(metarFile(), file)) << metarFile();
    EXPECT_EQ(host().weather().station, "LFPG");
}

TEST_F(WebWeather, FirstRequestAfterTenSecondsThenEveryFiveMinutes)
{
    HttpResponder service(corvane_test::OwnLoopbackAddress(1), 8080, reportOf("LFPG"));
    // 10 seconds bring the countdown to 0, which is not below it.
    seconds(10);
    settle();
    EXPECT_EQ(service.requests().size(), 0u);
    seconds(1);
    ASSERT_TRUE(service.waitForRequests(1, kWait));
    seconds(299);
    settle();
    EXPECT_EQ(service.requests().size(), 1u);
    seconds(2);
    ASSERT_TRUE(service.waitForRequests(2, kWait));
}

TEST_F(WebWeather, AutoWeatherOffFreezesTheCountdown)
{
    HttpResponder service(corvane_test::OwnLoopbackAddress(1), 8080, reportOf("LFPG"));
    seconds(5);
    run("check cvMN idnt 0");
    seconds(400);
    settle();
    EXPECT_EQ(service.requests().size(), 0u);
    run("check cvMN idnt 1");
    // It goes on from the 5 seconds left.
    seconds(5);
    settle();
    EXPECT_EQ(service.requests().size(), 0u);
    seconds(1);
    EXPECT_TRUE(service.waitForRequests(1, kWait));
}

TEST_F(WebWeather, ShortAnswerChangesNothing)
{
    HttpResponder service(corvane_test::OwnLoopbackAddress(1), 8080, "ab");
    seconds(11);
    ASSERT_TRUE(service.waitForRequests(1, kWait));
    settle();
    EXPECT_THAT(consoleLines(), testing::Not(testing::Contains("======> Local Metar updated")));
    EXPECT_EQ(host().weather().station, "");
    EXPECT_EQ(metarFile(), "");
}

// The automatic fetch brings LFPG's report; before a frame takes it, a
// typed station's fetch brings an answer too short to be one.
TEST_F(WebWeather, ShortAnswerLeavesAReadyReportInPlace)
{
    HttpResponder service(corvane_test::OwnLoopbackAddress(1), 8080, [](const std::string& path) {
        return path.substr(path.size() - 4) == "LFPG" ? reportOf("LFPG") : std::string("ab");
    });
    seconds(11);
    ASSERT_TRUE(service.waitForRequests(1, kWait));
    awaitFetches();
    RequestMetarForStation("EGLL");
    ASSERT_TRUE(service.waitForRequests(2, kWait));
    awaitFetches();
    host().frame(0.0f);
    EXPECT_THAT(consoleLines(), testing::Contains("Filter METAR : " + rewrittenAtLfpg()));
    EXPECT_EQ(host().weather().station, "LFPG");
    settle();
    EXPECT_EQ(service.requests().size(), 2u) << "no next station is asked";
}

TEST_F(WebWeather, AReportNotTakenBeforeTheStopIsDropped)
{
    HttpResponder service(corvane_test::OwnLoopbackAddress(1), 8080, reportOf("LFPG"));
    seconds(11);
    ASSERT_TRUE(service.waitForRequests(1, kWait));
    awaitFetches();
    StopWeather();
    host().frame(0.0f);
    EXPECT_THAT(consoleLines(), testing::Not(testing::Contains("======> Local Metar updated")));
}

TEST_F(WebWeather, StaleReportAsksTheNextStation)
{
    // LFPG's report is of yesterday; the next station's is fresh.
    std::string next;
    HttpResponder service(corvane_test::OwnLoopbackAddress(1), 8080, [&](const std::string& path) {
        const std::string station = path.substr(path.size() - 4);
        return station == "LFPG" ? reportOf("LFPG", -1) : reportOf(station);
    });
    seconds(11);
    ASSERT_TRUE(awaitRequests(service, 2));
    ASSERT_TRUE(waitForConsole("Filter METAR : .*"));
    const auto paths = service.paths();
    EXPECT_EQ(paths.at(0), "/network/metar.asp?id=LFPG");
    next = paths.at(1).substr(paths.at(1).size() - 4);
    EXPECT_NE(next, "LFPG");
    const auto lines = consoleLines();
    const std::regex named("METAR of " + next + " will be used for LFPG \\((\\d+) NM\\)");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return std::regex_match(line, named); }));
    // Not the nearest airport: the cloud bases stay as reported.
    EXPECT_THAT(lines, testing::Contains("Filter METAR : " + next + " " + corvane_test::utcDay() +
                                         "1230Z 24010KT 9999 FEW030 BKN045 18/12 A2991 NOSIG"));
}

TEST_F(WebWeather, ServiceDownIsReported)
{
    seconds(11);
    EXPECT_TRUE(waitForConsole("Failed to access " + webService() + ", check your connection !"));
}

TEST_F(WebWeather, TypedStationCannotChangeTheRequest)
{
    HttpResponder service(corvane_test::OwnLoopbackAddress(1), 8080, "No METAR");
    RequestMetarForStation("lfpb&id=X HTTP/1.1\r\nHost: elsewhere");
    ASSERT_TRUE(service.waitForRequests(1, kWait));
    const std::string head = service.requests().at(0);
    EXPECT_EQ(head.rfind("GET /network/metar.asp?id=LFPB%26ID%3DX%20HTTP%2F1.1%0D%0AHOST%3A%20ELSEWHERE "
                         "HTTP/1.1\r\n",
                         0),
              0u)
        << head;
    EXPECT_EQ(head.find("elsewhere"), std::string::npos);
}

class NoWebService : public WeatherHost {};

TEST_F(NoWebService, OfflineCycleSaysSoAndFetchesNothing)
{
    atLfpg();
    openMainWindow();
    seconds(11);
    EXPECT_THAT(consoleLines(),
                testing::Contains("No METAR web service: the setting MetarHost of section Corvane is empty"));
    EXPECT_EQ(WebFetchesRunning(), 0);
}

// Unloading the library while a fetch waits on a service that never
// answers: the fetch is stopped first, so no thread runs unloaded code.
class UnloadDuringFetch : public WebWeather {
  protected:
    UnloadDuringFetch() : WebWeather(Linking::Dynamic) {}
};

TEST_F(UnloadDuringFetch, StopsTheFetchBeforeTheCodeGoes)
{
    HttpResponder service(corvane_test::OwnLoopbackAddress(1), 8080, "", HttpResponder::Mode::Silent);
    seconds(11);
    ASSERT_TRUE(service.waitForRequests(1, kWait));
    host().quit();
    EXPECT_FALSE(host().loaded());
    // Still alive after the fetch's time-out would have ended it.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    SUCCEED();
}

} // namespace
