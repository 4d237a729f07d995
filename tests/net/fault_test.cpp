// The server misbehaving: a burst far larger than a frame can take, a
// server that stops reading, and one that ends the connection in the middle
// of a line. The host's frames must go on and nothing received may be lost
// or reordered.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "core/options.h"
#include "net/ccv_socket.h"
#include "net/message_queue.h"
#include "net/session.h"
#include "support/net_fixture.h"
#include "traffic/own_aircraft.h"
#include "traffic/traffic_list.h"

namespace corvane_test {
namespace {

// Accepts one connection and never reads from it: its small receive buffer
// fills and the plug-in's sender blocks in its write.
class DeafServer {
  public:
    explicit DeafServer(const std::string& address)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1, small = 2048;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(kServerPort);
        inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(listener_, 1) != 0)
            throw std::runtime_error("cannot listen on " + address);
        thread_ = std::thread([this] { client_ = ::accept(listener_, nullptr, nullptr); });
    }
    ~DeafServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        if (client_ >= 0)
            ::close(client_);
        ::close(listener_);
    }
    DeafServer(const DeafServer&) = delete;
    DeafServer& operator=(const DeafServer&) = delete;

  private:
    int listener_ = -1;
    std::atomic<int> client_{-1};
    std::thread thread_;
};

class Faults : public NetHost {
  protected:
    Faults() : NetHost(4) {}
};

// 10240 reports of 128 pilots in one burst, as many as the incoming queue
// holds: every pilot ends at its last report, so none was lost or taken out
// of order.
TEST_F(Faults, TenThousandPacketsArrivingAtOnceAreAllHandledInOrder)
{
    TestServer server(serverAddress(0));
    openMainWindow();
    logOn(server, Pilot(), 0);
    options().trafficDistance = 100;
    UpdateFlyParameters();
    const double lat = ownAircraft().latitude, lon = ownAircraft().longitude;
    constexpr int kPilots = 128, kReports = MessageQueue::kSlotCount / kPilots;
    std::string burst;
    for (int report = 0; report < kReports; ++report) {
        for (int pilot = 0; pilot < kPilots; ++pilot) {
            char line[128];
            std::snprintf(line, sizeof line, "@N:P%d:1200:1:%.5f:%.5f:%d:140:0:0\r\n", pilot,
                          lat + 0.0001 * report, lon + 0.0001 * pilot, 3000 + report);
            burst += line;
        }
    }
    ASSERT_TRUE(server.sendRaw(burst));
    const auto allAtTheirLastReport = [&] {
        for (int pilot = 0; pilot < kPilots; ++pilot) {
            const std::string callsign = "P" + std::to_string(pilot);
            const bool last = trafficList().WithAircraft(callsign.c_str(), [&](RemoteAircraft* aircraft) {
                return aircraft != nullptr && std::fabs(aircraft->position.alt - (3000 + kReports - 1)) < 0.5;
            });
            if (!last)
                return false;
        }
        return true;
    };
    for (int frame = 0; frame < 30 * 60 && !allAtTheirLastReport(); ++frame)
        runFor(1.0 / 30);
    EXPECT_TRUE(allAtTheirLastReport());
    EXPECT_EQ(trafficList().count(), kPilots);
    EXPECT_EQ(ServerSession()->incoming().hasMessages(), 0);
}

// The sender blocks in its write to a server that does not read; the host's
// frames and the queueing of further packets go on, and Disconnect still
// ends both threads.
TEST_F(Faults, AServerThatStopsReadingStallsOnlyTheSender)
{
    DeafServer deaf(serverAddress(1));
    openMainWindow();
    connect(Pilot(), 1);
    for (int frame = 0; frame < 300 && !ServerSessionConnected(); ++frame)
        runFor(1.0 / 30);
    ASSERT_TRUE(ServerSessionConnected());
    PacketRecord big;
    big.setText("#TMABC:*:");
    big.appendText(std::string(900, 'x').c_str());
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(SendToServer(big));
    // Long enough for the sender (one packet per 50 ms) to fill every buffer
    // on the way, 100 kB and more.
    runFor(6.0);
    EXPECT_GT(ServerSession()->outgoing().hasMessages(), 100) << "the queue holds the rest";
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(SendToServer(big));
    frames(30);
    run("choose cvMN cnmn disc");
    EXPECT_FALSE(ServerSessionExists());
    EXPECT_EQ(ServerThreadsRunning(), 0);
}

// The server ends the connection, closed or reset, after half a line: the
// half is no packet, the session ends with its one line, and the next
// Connect logs on again with what was stored.
TEST_F(Faults, AConnectionEndingInTheMiddleOfALineDropsTheHalfAndConnectsAgain)
{
    const struct {
        const char* how;
        void (*end)(TestServer&);
    } ends[] = {
        {"closed", [](TestServer& s) { s.closeClient(); }},
        {"reset", [](TestServer& s) { s.resetClient(); }},
    };
    TestServer server(serverAddress(2));
    openMainWindow();
    int connections = 0;
    for (const auto& c : ends) {
        logOn(server, Pilot(), 2);
        ASSERT_EQ(server.connectionCount(), ++connections) << c.how;
        ASSERT_TRUE(server.sendLine(std::string("#TMXYZ:*:whole line before the end, ") + c.how));
        ASSERT_TRUE(waitForConsole(std::string("whole line before the end, ") + c.how + "$")) << c.how;
        ASSERT_TRUE(server.sendRaw("#TMXYZ:*:half a li"));
        // The half has reached the plug-in's socket before the end does.
        runFor(0.3);
        c.end(server);
        ASSERT_TRUE(waitForConsole("Connection to server lost$")) << c.how;
        frames(10);
        const std::vector<std::string> lines = consoleLines();
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("half a li") != std::string::npos;
        })) << c.how;
        EXPECT_EQ(lines.back(), "Connection to server lost") << c.how;
        EXPECT_FALSE(ServerSessionExists()) << c.how;
        EXPECT_EQ(ServerThreadsRunning(), 0) << c.how;
        ASSERT_TRUE(server.waitForClientClosed(kWait)) << c.how;
    }
    // Once more after both ends, and the session works.
    logOn(server, Pilot(), 2);
    EXPECT_EQ(server.connectionCount(), connections + 1);
    ASSERT_TRUE(server.sendLine("#TMXYZ:*:after the reconnection"));
    EXPECT_TRUE(waitForConsole("after the reconnection$"));
    EXPECT_EQ(settingsValue("Callsign"), Pilot().callsign);
    EXPECT_EQ(settingsValue("Homebase"), Pilot().homeBase);
}

} // namespace
} // namespace corvane_test
