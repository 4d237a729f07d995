// The FlightGear bridge against a FlightGear played by the test on
// loopback: its multiplayer port and its telnet property server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/flightgear/bridge.h"
#include "host/flightgear/multiplayer.h"
#include "host/host_state.h"
#include "support/host_probe.h"
#include "support/plugin_fixture.h"
#include "support/server_port.h"
#include "support/server_socket.h"

namespace corvane_test {
namespace {

using namespace host::flightgear;

// Plays both ends of the link: the test feeds position messages and property values to the bridge,
// and checks the host's state, its printed lines and what the fake FlightGear received. The fake
// answers property requests on a thread of its own, while the host advances only when the test
// runs frames. Tests therefore change one side and run frames until the other side shows the
// effect or time runs out. The last test uses the property link alone, against a peer that stays
// silent.
constexpr double kDeg = M_PI / 180.0;

// Port 0 lets the system choose a free port, which portOf then reads back. Failure throws, because
// GoogleTest's ASSERT macros cannot be used in a function that returns a value.
int udpSocket(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in at = loopbackAddress("127.0.0.1", port);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
        throw std::runtime_error("udp bind");
    return fd;
}

int portOf(int fd)
{
    sockaddr_in at{};
    socklen_t size = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    return ntohs(at.sin_port);
}

// A UDP port free at the moment.
int freeUdpPort()
{
    // The socket is closed again so that the bridge can bind the number; nothing holds the port in
    // the meantime.
    const int fd = udpSocket(0);
    const int port = portOf(fd);
    close(fd);
    return port;
}

// FlightGear as the bridge sees it: a multiplayer port that records what
// arrives, and a telnet property server answering gets from a table and
// recording sets.
class FakeFlightGear {
  public:
    // The thread starts in the constructor body, when the mutex and the tables it uses have been
    // built, although they are declared after the sockets.
    FakeFlightGear() : udp_(udpSocket(0)) { openTree(); }
    ~FakeFlightGear()
    {
        // Joins the thread before the members go; destroying a std::thread that is still joinable
        // ends the program.
        closeTree();
        close(udp_);
    }
    int multiplayerPort() const { return portOf(udp_); }
    int treePort() const { return treePort_; }

    void setProperty(const std::string& path, const std::string& value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tree_[path] = value;
    }
    std::vector<std::string> sets()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sets_;
    }
    // The next position message, within `seconds`.
    bool receive(PositionMessage& m, double seconds)
    {
        // With 0 seconds poll returns at once, so only a message already waiting is taken.
        pollfd p{udp_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0)
            return false;
        std::uint8_t buffer[2048];
        const ssize_t n = recv(udp_, buffer, sizeof buffer, 0);
        std::string why;
        // A datagram that does not decode gives false, just as silence does, and the reason is
        // dropped.
        return n > 0 && decodePosition(buffer, static_cast<std::size_t>(n), m, why);
    }
    void drain()
    {
        std::uint8_t buffer[2048];
        // MSG_DONTWAIT makes recv fail once the queue is empty, which ends the loop.
        while (recv(udp_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    void sendOwn(const PositionMessage& m, int port)
    {
        // Goes out through the socket that also receives, so the bridge sees the multiplayer port
        // as the sender.
        const std::vector<std::uint8_t> bytes = encodePosition(m, 0);
        const sockaddr_in to = loopbackAddress("127.0.0.1", port);
        sendto(udp_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // FlightGear gone: the property server closes; back: it listens again on its port.
    void closeTree()
    {
        // The order matters: the flag ends the thread's loop within one 50 ms poll, join waits for
        // that, and only then is the listening socket closed, so the thread cannot poll a
        // descriptor that is gone.
        stop_ = true;
        if (server_.joinable())
            server_.join();
        close(listener_);
        listener_ = -1;
    }
    void openTree()
    {
        // treePort_ is 0 the first time, so the system picks a port. Later calls reuse that
        // number, because the bridge was told it once and reconnects there.
        listener_ = listenOnLoopback("127.0.0.1", treePort_, 4);
        treePort_ = portOf(listener_);
        // Cleared before the thread starts; otherwise serve would see the old stop and return at
        // once.
        stop_ = false;
        server_ = std::thread([this] { serve(); });
    }

  private:
    void serve()
    {
        int client = -1;
        std::string partial;
        while (!stop_) {
            // One client at a time: the listener is polled until somebody connects, and after that
            // only the connection. The 50 ms limit lets the loop notice stop_.
            pollfd p{client >= 0 ? client : listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            if (client < 0) {
                client = accept(listener_, nullptr, nullptr);
                continue;
            }
            char buffer[4096];
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            partial.append(buffer, static_cast<std::size_t>(n));
            // TCP may split or join lines, so text is collected until a CR LF arrives. Two
            // requests received together are both answered, and an unfinished one waits in
            // partial.
            for (auto nl = partial.find("\r\n"); nl != std::string::npos; nl = partial.find("\r\n")) {
                const std::string answer = handle(partial.substr(0, nl));
                partial.erase(0, nl + 2);
                // A set gives no answer and nothing is sent. The send uses MSG_NOSIGNAL, as
                // writing to a closed connection would otherwise raise SIGPIPE and end the test
                // program.
                if (!answer.empty())
                    send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
        if (client >= 0)
            close(client);
    }
    std::string handle(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A path nobody has set is created empty and answered with a bare CR LF, so the client
        // still gets one line for each get.
        if (line.compare(0, 4, "get ") == 0)
            return tree_[line.substr(4)] + "\r\n";
        if (line.compare(0, 4, "set ") == 0) {
            sets_.push_back(line.substr(4));
            // The first blank after the path splits the line, so a value may contain blanks
            // itself, as a METAR does. For "set /sim/a 5" the blank is at 10, giving the path from
            // 4 with length 6 and the value "5".
            const auto blank = line.find(' ', 4);
            // The table takes the new value too, so later gets return what the bridge has set.
            tree_[line.substr(4, blank - 4)] = blank == std::string::npos ? "" : line.substr(blank + 1);
        }
        return {};
    }

    int udp_;
    int listener_ = -1, treePort_ = 0;
    std::atomic<bool> stop_{false};
    std::thread server_;
    // Guards tree_ and sets_, which the test's thread and the server thread both use.
    std::mutex mutex_;
    std::map<std::string, std::string> tree_;
    std::vector<std::string> sets_;
};

// Each test in a network namespace of its own where one can be made: the
// fake FlightGear closes and opens its ports again, and a test running
// beside it on the shared loopback could take one in between.
struct OwnNetworkFirst {
    OwnNetworkFirst() { corvane_test::EnterOwnNetwork(); }
};

// Base classes are built in the order listed and before the members, so the network namespace is
// entered before fg_ opens its sockets.
class BridgeTest : private OwnNetworkFirst, public PluginHost {
  protected:
    void SetUp() override
    {
        // The host has to exist first, as the bridge is constructed with it.
        PluginHost::SetUp();
        BridgeOptions options;
        options.propertyPort = fg_.treePort();
        // The directions are FlightGear's: its incoming port is where the bridge sends, and its
        // outgoing port is where the bridge listens for the pilot's own aircraft.
        options.multiplayerIn = fg_.multiplayerPort();
        options.multiplayerOut = ownPort_;
        bridge_ = std::make_unique<Bridge>(host(), options);
        std::string error;
        ASSERT_TRUE(bridge_->start(error)) << error;
        host().setWorldLink(bridge_.get());
    }
    void TearDown() override
    {
        // The host was given a plain pointer, so the link is taken away before the bridge is
        // destroyed, and both go before the host does.
        host().setWorldLink(nullptr);
        bridge_.reset();
        PluginHost::TearDown();
    }
    // Runs frames until `done` holds; false after the time-out.
    bool runUntil(const std::function<bool()>& done, double seconds = kWait)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before the clock, so one that already holds returns without
        // running a frame.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            runFor(0.05);
        }
        return true;
    }
    bool printed(const std::string& line) { return countOf(line) > 0; }
    int countOf(const std::string& line)
    {
        const std::vector<std::string> all = host().output();
        // Compares whole lines, so a message with anything added to it does not count.
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }

    // fg_ comes before ownPort_, so its sockets are already bound when the free port is chosen and
    // that port cannot be the fake's own UDP port. bridge_ is last and is therefore destroyed
    // first.
    FakeFlightGear fg_;
    int ownPort_ = freeUdpPort();
    std::unique_ptr<Bridge> bridge_;
};

TEST_F(BridgeTest, ThePilotsAircraftFollowsFlightGearsOwnAircraft)
{
    PositionMessage own;
    own.callsign = "FGPILOT";
    // The geodetic values are in radians and metres: 1000 feet times 0.3048 is 304.8 m.
    const Geodetic at{37.6135 * kDeg, -122.3572 * kDeg, 1000 * 0.3048};
    const Attitude attitude{270 * kDeg, 5 * kDeg, -10 * kDeg};
    own.position = toEarthCentred(at);
    own.orientation = toAngleAxis(bodyRotation(at, attitude));
    own.linearVelocity = {0, 0, 0};
    ASSERT_TRUE(runUntil([&] {
        // Sent again on each pass, so the test does not hang on a single datagram.
        fg_.sendOwn(own, ownPort_);
        runFor(0.1);
        // The host keeps latitude in seconds of arc; 37.6135 degrees are 135408.6, and dividing by
        // 3600 gives the degrees back.
        return std::fabs(host().userPosition().lat / 3600 - 37.6135) < 1e-6;
    }));
    const host::Position p = host().userPosition();
    // Longitude counts eastward from 0 to 360 degrees, so -122.3572 is held as 237.6428 degrees,
    // and subtracting 360 restores the sign.
    EXPECT_NEAR(p.lon / 3600 - 360, -122.3572, 1e-6);
    EXPECT_NEAR(p.alt, 1000, 0.01);
    host::Vector3 o{};
    op<host::GetObjectOrientationFn>(host(), host::kGetObjectOrientation)(&host::kUserObjectRef, &o);
    // The message carries the rotation in single precision.
    EXPECT_NEAR(o.x / kDeg, 5, 1e-4);   // pitch
    EXPECT_NEAR(o.y / kDeg, 270, 1e-4); // heading
    EXPECT_NEAR(o.z / kDeg, -10, 1e-4); // bank
}

TEST_F(BridgeTest, RadiosTransponderAndPauseComeFromThePropertyTree)
{
    fg_.setProperty("/instrumentation/comm[0]/frequencies/selected-mhz", "120.5");
    fg_.setProperty("/instrumentation/transponder/id-code", "4321");
    fg_.setProperty("/sim/freeze/master", "true");
    // Waits for both values at once, since they are separate properties and need not arrive in the
    // same frame.
    EXPECT_TRUE(runUntil([&] { return host().com1() == 120.5 && host().paused(); }));
    EXPECT_TRUE(printed("host: FlightGear at 127.0.0.1 answers"));
    EXPECT_TRUE(printed("host: paused"));
    fg_.setProperty("/sim/freeze/master", "false");
    EXPECT_TRUE(runUntil([&] { return !host().paused(); }));
    EXPECT_TRUE(printed("host: running"));
}

TEST_F(BridgeTest, ARadioThePluginTunesIsTunedInFlightGear)
{
    fg_.setProperty("/instrumentation/comm[0]/frequencies/selected-mhz", "120.5");
    // The radio must first have followed the tree, so that the later 118.7 is a change from a
    // known 120.5.
    ASSERT_TRUE(runUntil([&] { return host().com1() == 120.5; }));
    host::ObjectRef user{};
    op<host::GetUserObjectFn>(host(), host::kGetUserObject)(&user);
    op<host::SetRadioValueFn>(host(), host::kSetRadioValue)(&user, 1, 1, 118.7);
    // The value is sent with six decimals, and the comparison is textual, so the zeros matter.
    const std::string tuned = "/instrumentation/comm[0]/frequencies/selected-mhz 118.700000";
    EXPECT_TRUE(runUntil([&] {
        const std::vector<std::string> sets = fg_.sets();
        return std::find(sets.begin(), sets.end(), tuned) != sets.end();
    }));
    // A further second of frames gives values read from the tree time to come in. The fake has
    // stored the new frequency; an older 120.5 must not put the radio back.
    runFor(1.0);
    EXPECT_EQ(host().com1(), 118.7);
}

TEST_F(BridgeTest, FlightGearGoneIsToldOnceAndPickedUpAgain)
{
    ASSERT_TRUE(runUntil([&] { return printed("host: FlightGear at 127.0.0.1 answers"); }));
    fg_.closeTree();
    const std::string gone =
        "host: FlightGear at 127.0.0.1 does not answer; the host goes on with its own world until it does";
    EXPECT_TRUE(runUntil([&] { return printed(gone); }));
    // Long enough for failed attempts to repeat, while the count below must stay at one.
    runFor(2.5); // reconnection attempts meanwhile
    EXPECT_EQ(countOf(gone), 1);
    fg_.openTree();
    // Two in total: the first connection and the one after the return.
    EXPECT_TRUE(runUntil([&] { return countOf("host: FlightGear at 127.0.0.1 answers") == 2; }));
}

TEST_F(BridgeTest, HostObjectsFlyInFlightGearWithTheirModelsUntilDestroyed)
{
    host::ObjectRecord* object = op<host::CreateObjectFn>(host(), host::kCreateObject)("cvdat\\B738.cvx");
    ASSERT_NE(object, nullptr);
    op<host::SetObjectNamesFn>(host(), host::kSetObjectNames)(&object->ref, "AFR1234", "AFR1234");
    // Seconds of arc again, with west longitude turned to east: 360 - 122.37 = 237.63 degrees, or
    // 855468 seconds. The altitude is in feet.
    const host::Position at{37.62 * 3600, (360 - 122.37) * 3600, 3000};
    op<host::SetObjectPositionFn>(host(), host::kSetObjectPosition)(&object->ref, &at);
    PositionMessage m;
    // receive does not wait here, as runUntil supplies the waiting and the frames. Messages with
    // another callsign are passed over.
    ASSERT_TRUE(runUntil([&] { return fg_.receive(m, 0) && m.callsign == "AFR1234"; }));
    EXPECT_EQ(m.modelPath, "AI/Aircraft/738/738-default.xml");
    const Geodetic g = fromEarthCentred(m.position);
    EXPECT_NEAR(g.latitude / kDeg, 37.62, 1e-7);
    EXPECT_NEAR(g.longitude / kDeg, -122.37, 1e-7);
    EXPECT_NEAR(g.altitude / 0.3048, 3000, 0.01);
    // At 10 a second.
    fg_.drain();
    runFor(1.0);
    int count = 0;
    while (fg_.receive(m, 0))
        ++count;
    EXPECT_GE(count, 9);
    op<host::DestroyObjectFn>(host(), host::kDestroyObject)(object);
    // Messages sent around the time of the destruction get 0.3 seconds to arrive and are thrown
    // away. The half second after that would bring about five more if the object were still
    // flying.
    runFor(0.3);
    fg_.drain();
    runFor(0.5);
    EXPECT_FALSE(fg_.receive(m, 0));
}

TEST_F(BridgeTest, TheWeatherTheHostLoadsGoesToFlightGear)
{
    // The winds aloft are tied to heights that FlightGear supplies, so the bridge needs this
    // elevation to choose a layer.
    fg_.setProperty("/environment/config/aloft/entry[0]/elevation-ft", "5000");
    ASSERT_TRUE(runUntil([&] { return printed("host: FlightGear at 127.0.0.1 answers"); }));
    writeFile(dir_.file("metar.txt"),
              "2026/12/19 08:00\r\nKSFO 190756Z 28015KT 9999 FEW030 15/10 A2992\r\n\r\n");
    ASSERT_EQ(op<host::LoadMetarFileFn>(host(), host::kLoadMetarFile)(dir_.file("metar.txt").c_str()), 1);
    host::WindLayerTable winds{};
    // The entry at 5000 feet lies within this layer and should therefore receive 270 degrees at 25
    // knots.
    winds.layer[0] = {270, 25, 0, 0}; // 3000 to 6000 feet
    op<host::SetWindLayersFn>(host(), host::kSetWindLayers)(&winds);
    // The order is part of the check: the winds follow the METAR, which would otherwise replace
    // them.
    const std::vector<std::string> expected{
        "/environment/realwx/enabled false",
        "/environment/metar/data KSFO 190756Z 28015KT 9999 FEW030 15/10 A2992",
        "/environment/config/aloft/entry[0]/wind-from-heading-deg 270",
        "/environment/config/aloft/entry[0]/wind-speed-kt 25",
    };
    // Asserted, because the range of four taken below would run past the end of a shorter list.
    ASSERT_TRUE(runUntil([&] { return fg_.sets().size() >= expected.size(); }));
    const std::vector<std::string> sets = fg_.sets();
    EXPECT_EQ(std::vector<std::string>(sets.begin(), sets.begin() + 4), expected);
    // FlightGear's METAR replaces the winds aloft: they are given again.
    fg_.setProperty("/environment/config/aloft/entry[0]/wind-from-heading-deg", "333");
    EXPECT_TRUE(runUntil(
        [&] {
            const std::vector<std::string> now = fg_.sets();
            // The heading was sent once at first; a second identical entry shows that the bridge
            // noticed 333 and corrected it.
            return std::count(now.begin(), now.end(), expected[2]) == 2;
        },
        kWait));
    // The host's weather and FlightGear's as its property tree has it now.
    EXPECT_TRUE(runUntil([&] {
        // The command is repeated on each pass because it prints the tree as last read, which may
        // lag behind the sets.
        run("weather");
        // The METAR and the winds come back from what the bridge itself set. Wind and visibility
        // print as 0 because the fake has no values for them.
        return printed("flightgear: weather KSFO 190756Z 28015KT 9999 FEW030 15/10 A2992; wind 0 at 0 kt, "
                       "visibility 0 m") &&
               printed("flightgear: winds 5000:270/25");
    }));
    // The host's own reading of the same report: 28015KT is 280 degrees at 15 knots, FEW030 is
    // 3000 feet, and A2992 is 29.92 inches.
    EXPECT_TRUE(
        printed("weather: KSFO wind 280 at 15 kt, visibility 9999 m, clouds FEW 3000 ft, temperature 15 C, "
                "dew point 10 C, altimeter 29.92 inHg"));
}

} // namespace
} // namespace corvane_test

namespace corvane_test {
namespace {

// A FlightGear whose frame never ends: it takes the connection and never
// answers. The host quits at once all the same.
TEST(PropertyLinkStall, TheLinkStopsAtOnceWhileFlightGearIsStalled)
{
    // Nothing calls accept, yet the system completes the connection from the backlog, so the link
    // connects and then waits for an answer that does not come.
    const int listener = listenOnLoopback("127.0.0.1", 0, 4);
    const auto made = std::chrono::steady_clock::now();
    {
        // The inner block makes the link's destructor run before the clock is read again, so the
        // measured time includes stopping it.
        host::flightgear::PropertyLink link("127.0.0.1", portOf(listener), {"/sim/sceneryloaded"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // An open TCP connection is not enough to count as connected while no answer has come.
        EXPECT_FALSE(link.snapshot().connected);
    }
    // Far below the minute a round may take.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count(), 10.0);
    close(listener);
}

} // namespace
} // namespace corvane_test
