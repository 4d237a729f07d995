// The server misbehaving: a burst far larger than a frame can take, a
// server that stops reading, and one that ends the connection in the middle
// of a line. The host's frames must go on and nothing received may be lost
// or reordered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/options.h"
#include "net/ccv_socket.h"
#include "net/message_queue.h"
#include "net/session.h"
#include "support/deaf_server.h"
#include "support/flood.h"
#include "support/net_fixture.h"
#include "traffic/own_aircraft.h"
#include "traffic/traffic_list.h"

namespace corvane_test {
namespace {

class Faults : public NetHost {
  protected:
    Faults() : NetHost(4) {}

    // Connects to the server of entry `index`, which answers nothing.
    void connectWithoutAnswer(int index)
    {
        openMainWindow();
        connect(Pilot(), index);
        for (int frame = 0; frame < 300 && !ServerSessionConnected(); ++frame)
            runFor(1.0 / 30);
        ASSERT_TRUE(ServerSessionConnected());
    }

    // A text of 900 characters to everyone.
    static PacketRecord bigText()
    {
        PacketRecord big;
        big.setText("#TMABC:*:");
        big.appendText(std::string(900, 'x').c_str());
        return big;
    }

    // The console lines that begin with `prefix`, and the occurrences they
    // count together ("...: detail" is one, "...: detail and 41 more" 42).
    std::pair<int, long> countedLines(const std::string& prefix) const
    {
        return CountedConsoleLines(consoleLines(), prefix);
    }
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
    EXPECT_EQ(trafficList().Count(), kPilots);
    EXPECT_EQ(ServerSession()->incoming().hasMessages(), 0);
}

// The sender blocks in its write to a server that does not read; the host's
// frames and the queueing of further packets go on, and Disconnect still
// ends both threads.
TEST_F(Faults, AServerThatStopsReadingStallsOnlyTheSender)
{
    DeafServer deaf(serverAddress(1));
    ASSERT_NO_FATAL_FAILURE(connectWithoutAnswer(1));
    const PacketRecord big = bigText();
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

// The sender blocks on a server that does not read; the full outgoing
// queue refuses every further packet, and the console counts them in one
// line a second at most.
TEST_F(Faults, PacketsRefusedByAFullSendQueueAreCountedOnceASecond)
{
    DeafServer deaf(serverAddress(3));
    ASSERT_NO_FATAL_FAILURE(connectWithoutAnswer(3));
    // No position report of the plug-in's own is refused meanwhile.
    idleTimers().position = 1000;
    const PacketRecord big = bigText();
    long refused = 0;
    const auto offer = [&](int packets) {
        for (int i = 0; i < packets; ++i)
            refused += SendToServer(big) ? 0 : 1;
    };
    offer(MessageQueue::kSlotCount + 2000);
    ASSERT_GT(refused, 1000);
    host().frame(0.25f);
    EXPECT_EQ(countedLines("Send queue full, packet not sent: #TMABC:*:xxx"), std::make_pair(1, refused));
    for (int frame = 0; frame < 3; ++frame) {
        offer(100);
        host().frame(0.25f);
    }
    EXPECT_EQ(countedLines("Send queue full, packet not sent: ").first, 1);
    offer(100);
    host().frame(0.25f);
    EXPECT_EQ(countedLines("Send queue full, packet not sent: "), std::make_pair(2, refused));
    run("choose cvMN cnmn disc");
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
