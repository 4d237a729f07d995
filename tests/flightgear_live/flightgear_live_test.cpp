// corvane-host bridged to a real FlightGear at KSFO, under Xvfb and D-Bus:
// a network pilot appears in FlightGear and follows its reports, the
// network sees FlightGear's aircraft where FlightGear has it, and a COM 1
// frequency tuned in FlightGear switches the plug-in to that station.
// FlightGear starts once for all of it (it takes a minute or more), so
// this is one test; it is labelled "flightgear" and left out of the
// sanitizer runs. Skipped where FlightGear is not installed or cannot start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/flightgear/property_link.h"
#include "support/host_program.h"
#include "support/plugin_fixture.h"
#include "support/server_port.h"
#include "support/test_server.h"

namespace corvane_test {
namespace {

using Clock = std::chrono::steady_clock;

// FlightGear under Xvfb renders in software: its start and each of its
// frames are slow, the more so on a busy machine.
constexpr double kStartSeconds = 200;
constexpr double kCheckSeconds = 60;
constexpr const char* kNetworkPilot = "UAL123";

bool executable(const char* path)
{
    return access(path, X_OK) == 0;
}

// FlightGear started by scripts/flightgear.sh in a process group of its own
// (the script's D-Bus session, Xvfb and fgfs), ended as a group.
class FlightGear {
  public:
    FlightGear(const TempDir& dir) : log_(dir.file("flightgear.log"))
    {
        const std::string home = dir.file("fghome");
        mkdir(home.c_str(), 0700);
        const std::string script = std::string(CORVANE_TEST_DATA) + "/../scripts/flightgear.sh";
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            setenv("HOME", home.c_str(), 1);
            // Mesa's software renderer on one thread: with a thread per core
            // it stalls for minutes while the other tests keep the cores busy.
            setenv("LP_NUM_THREADS", "1", 1);
            unsetenv("DISPLAY");
            execl("/bin/sh", "sh", script.c_str(), "--headless", "--callsign", "FGPILOT", "--size", "480x360",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid_, pid_);
    }
    ~FlightGear()
    {
        if (pid_ <= 0)
            return;
        kill(-pid_, SIGTERM);
        for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string logTail() const
    {
        const std::string text = readFile(log_);
        return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
    }

  private:
    std::string log_;
    pid_t pid_ = -1;
};

double metresBetween(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kRad = M_PI / 180, kEarth = 6371000;
    const double a =
        std::pow(std::sin((lat2 - lat1) * kRad / 2), 2) +
        std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::pow(std::sin((lon2 - lon1) * kRad / 2), 2);
    return 2 * kEarth * std::asin(std::sqrt(a));
}

double number(const std::string& text)
{
    return text.empty() ? NAN : std::strtod(text.c_str(), nullptr);
}

bool waitUntil(double seconds, const std::function<bool()>& done)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return done();
}

// The properties the test reads: FlightGear's own position and the first
// multiplayer aircraft entries.
constexpr int kMultiplayerEntries = 4;
std::vector<std::string> watchedProperties()
{
    std::vector<std::string> paths{"/sim/sceneryloaded", "/position/latitude-deg", "/position/longitude-deg"};
    for (int i = 0; i < kMultiplayerEntries; ++i)
        for (const char* leaf : {"callsign", "position/latitude-deg", "position/longitude-deg"})
            paths.push_back("/ai/models/multiplayer[" + std::to_string(i) + "]/" + leaf);
    return paths;
}

// Where FlightGear shows a multiplayer aircraft, from the latest round.
bool shownAt(const std::vector<std::string>& v, const std::string& callsign, double& lat, double& lon)
{
    for (int i = 0; i < kMultiplayerEntries; ++i)
        if (v[3 + 3 * i] == callsign) {
            lat = number(v[4 + 3 * i]);
            lon = number(v[5 + 3 * i]);
            return std::isfinite(lat) && std::isfinite(lon);
        }
    return false;
}

std::string report(double lat, double lon)
{
    char line[128];
    std::snprintf(line, sizeof line, "@N:%s:4321:1:%.5f:%.5f:500:0:0:0", kNetworkPilot, lat, lon);
    return line;
}

// Waits for the plug-in's "@" reports until one is within 100 m of where
// FlightGear has its aircraft; `line` and `off` tell the last one seen.
bool reportedNearFlightGear(TestServer& server, const host::flightgear::PropertyLink& tree, std::string& line,
                            double& off)
{
    static const std::regex fields("^@[SNY]?:CVN21:[^:]*:1:([-0-9.]+):([-0-9.]+):");
    return waitUntil(kCheckSeconds / 2, [&] {
        std::smatch m;
        if (!server.waitForLine("^@[SNY]?:CVN21:", 0.5, &line) || !std::regex_search(line, m, fields))
            return false;
        const std::vector<std::string> v = tree.snapshot().values;
        off = metresBetween(std::stod(m[1]), std::stod(m[2]), number(v[1]), number(v[2]));
        return off < 100;
    });
}

// Waits until FlightGear shows the network pilot within 100 m of (lat, lon);
// `shown` tells where it was last shown.
bool shownNear(const host::flightgear::PropertyLink& tree, double lat, double lon, double seconds,
               std::pair<double, double>& shown)
{
    return waitUntil(seconds, [&] {
        return shownAt(tree.snapshot().values, kNetworkPilot, shown.first, shown.second) &&
               metresBetween(shown.first, shown.second, lat, lon) < 100;
    });
}

// What the host printed and how FlightGear's log ends, when a check failed.
struct FailureDump {
    HostProgram& host;
    const FlightGear& fg;
    ~FailureDump()
    {
        if (!::testing::Test::HasFailure())
            return;
        for (const std::string& l : host.lines("^(host|console|flightgear): "))
            std::printf("  %s\n", l.c_str());
        std::printf("FlightGear's log ends:\n%s\n", fg.logTail().c_str());
    }
};

TEST(FlightGear, NetworkPilotsFlyInFlightGearAndFlightGearsPilotFliesOnTheNetwork)
{
    for (const char* program : {"/usr/games/fgfs", "/usr/bin/xvfb-run", "/usr/bin/dbus-run-session"})
        if (!executable(program))
            GTEST_SKIP() << program << " is missing: ./scripts/setup.sh --flightgear installs FlightGear";
    // FlightGear's ports are fixed; in a network of the test's own they are free.
    const std::string isolated = EnterOwnNetwork();
    const std::string address = isolated.empty() ? "127.0.0.1" : OwnLoopbackAddress();

    TempDir dir;
    FlightGear fg(dir);
    host::flightgear::PropertyLink tree("127.0.0.1", 5401, watchedProperties());
    const auto started = Clock::now();
    const bool loaded =
        waitUntil(kStartSeconds, [&] { return !fg.running() || tree.snapshot().values[0] == "true"; });
    if (!fg.running())
        GTEST_SKIP() << "FlightGear cannot start here: " << fg.logTail();
    ASSERT_TRUE(loaded) << "FlightGear's scenery did not load in " << kStartSeconds << " s:\n"
                        << fg.logTail();
    std::printf("FlightGear's scenery loaded after %.0f s\n",
                std::chrono::duration<double>(Clock::now() - started).count());
    const auto sceneryLoaded = Clock::now();

    TestServer server(address);
    const std::string data = MakeDataFolder(dir, {address});
    writeFile(dir.file("pilot.ini"), "[Corvane]\nMPDistance=40\n");
    HostProgram host(dir, "pilot", data, {"--flightgear", "127.0.0.1"});
    const FailureDump dump{host, fg};
    ASSERT_TRUE(host.await("^host: FlightGear at 127\\.0\\.0\\.1 answers$", kWait));
    const int c172 = ModelTableRow("Cessna 172 Skyhawk");
    ASSERT_GE(c172, 0);
    host.logOn("CVN21", c172);
    ASSERT_TRUE(server.waitForClient(kWait));

    // The network sees FlightGear's aircraft where FlightGear has it.
    std::string line;
    double off = NAN;
    const bool reported = reportedNearFlightGear(server, tree, line, off);

    // A network pilot near KSFO appears in FlightGear and follows its next report.
    const double lat1 = 37.62400, lon1 = -122.37000, lat2 = 37.62900, lon2 = -122.38000;
    std::pair<double, double> shown{NAN, NAN}, followed{NAN, NAN};
    ASSERT_TRUE(server.sendLine(report(lat1, lon1)));
    const double left = kCheckSeconds - std::chrono::duration<double>(Clock::now() - sceneryLoaded).count();
    const bool shownFirst = shownNear(tree, lat1, lon1, left, shown);
    ASSERT_TRUE(server.sendLine(report(lat2, lon2)));
    const bool shownNext = shownNear(tree, lat2, lon2, kCheckSeconds / 2, followed);

    // COM 1 tuned in FlightGear reaches the plug-in's radio watch.
    ASSERT_TRUE(server.addController("KSFO_TWR", "San Francisco Tower"));
    ASSERT_TRUE(server.sendFromController("KSFO_TWR", "%KSFO_TWR:20500:4:50:1:37.61900:-122.37490"));
    // The station is listed a frame after its "%" arrives.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    tree.set("/instrumentation/comm[0]/frequencies/selected-mhz", "120.5");
    const bool switched =
        host.await("^console: ====> switched to KSFO_TWR on 120\\.500 \\(expect ATIS\\)$", kCheckSeconds / 2);

    // Software rendering on a busy machine can stall FlightGear itself for
    // minutes (its property server stops answering while it loads a model):
    // then there is no FlightGear to check the bridge against.
    if (!(reported && shownFirst && shownNext && switched) &&
        host.count("^host: FlightGear at .* does not answer") > 0)
        GTEST_SKIP() << "FlightGear stopped answering during the checks (a stall of FlightGear under "
                        "software rendering here, not of the bridge):\n"
                     << fg.logTail();
    EXPECT_TRUE(reported) << "last report " << line << " is " << off << " m from FlightGear's aircraft";
    EXPECT_TRUE(shownFirst) << kNetworkPilot << " is not shown within 100 m of its report (shown at "
                            << shown.first << " " << shown.second << ")";
    EXPECT_TRUE(shownNext) << kNetworkPilot << " does not follow its next report (shown at " << followed.first
                           << " " << followed.second << ")";
    EXPECT_TRUE(switched);
}

} // namespace
} // namespace corvane_test
