// Hostile servers and floods: a line padded past the line limit to smuggle
// a packet in, and a backlog that goes round the incoming queue's slots
// again and again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/options.h"
#include "net/ccv_socket.h"
#include "net/message_queue.h"
#include "net/session.h"
#include "support/flood.h"
#include "support/net_fixture.h"
#include "traffic/own_aircraft.h"
#include "traffic/traffic_list.h"

namespace corvane_test {
namespace {

class HostileServer : public NetHost {
  protected:
    HostileServer() : NetHost(3) {}

    std::pair<int, long> countedLines(const std::string& prefix) const
    {
        return CountedConsoleLines(consoleLines(), prefix);
    }
};

constexpr const char* kCutPrefix = "Line longer than 1023 characters cut, its rest dropped: ";

// A relayed private text padded to the line limit, then a kill for the
// pilot: the text is shown cut, the kill is never handled, and the next
// line is read as the next packet.
TEST_F(HostileServer, TheRestOfALongLineIsNeverAPacket)
{
    TestServer server(serverAddress(0));
    openMainWindow();
    logOn(server, Pilot(), 0);
    std::string padded = "#TMXYZ789:ABC:";
    padded += std::string(1023 - padded.size(), 'x');
    ASSERT_TRUE(server.sendRaw(padded + "$!!SERVER:ABC:injected kill\r\n$PIXYZ789:ABC:1\r\n"));
    ASSERT_TRUE(awaitLine(server, "^\\$POABC:XYZ789:1$"));
    frames(2);
    EXPECT_TRUE(ServerSessionConnected());
    const std::vector<std::string> lines = consoleLines();
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("removed"), std::string::npos) << line;
    EXPECT_EQ(countedLines(kCutPrefix), std::make_pair(1, 1L));
    EXPECT_EQ(countedLines(std::string(kCutPrefix) + padded.substr(0, 40)).first, 1);

    // Three more within a second of frames: counted, and said once more a
    // second after the first line.
    const std::string longer = "#TMXYZ789:ABC:" + std::string(5000, 'y') + "$!!SERVER:ABC:again\r\n";
    ASSERT_TRUE(server.sendRaw(longer + longer + longer + "$PIXYZ789:ABC:2\r\n"));
    ASSERT_TRUE(awaitLine(server, "^\\$POABC:XYZ789:2$"));
    EXPECT_EQ(countedLines(kCutPrefix).first, 1);
    host().frame(1.0f);
    EXPECT_EQ(countedLines(kCutPrefix), std::make_pair(2, 4L));
    EXPECT_TRUE(ServerSessionConnected());
}

// Three times as many reports as the incoming queue has slots, fed as fast
// as the frames take them: the queue goes round its slots and every pilot's
// reports are still handled in the order they were sent.
TEST_F(HostileServer, ABacklogGoingRoundTheQueueKeepsItsOrder)
{
    TestServer server(serverAddress(2));
    openMainWindow();
    logOn(server, Pilot(), 2);
    options().trafficDistance = 100;
    UpdateFlyParameters();
    const double lat = ownAircraft().latitude, lon = ownAircraft().longitude;
    constexpr int kPilots = 128;
    constexpr long kReports = 3L * MessageQueue::kSlotCount;
    const auto report = [&](long n) {
        char line[128];
        std::snprintf(line, sizeof line, "@N:P%ld:1200:1:%.5f:%.5f:%ld:140:0:0", n % kPilots, lat, lon,
                      3000 + n / kPilots);
        return std::string(line);
    };
    std::vector<double> altitude(kPilots, 0);
    bool ordered = true;
    const auto frame = [&] {
        frames(1);
        for (int pilot = 0; pilot < kPilots; ++pilot) {
            const std::string callsign = "P" + std::to_string(pilot);
            const double now = trafficList().WithAircraft(callsign.c_str(), [](RemoteAircraft* aircraft) {
                return aircraft != nullptr ? aircraft->position.alt : 0.0;
            });
            ordered = ordered && now >= altitude[static_cast<std::size_t>(pilot)];
            altitude[static_cast<std::size_t>(pilot)] = now;
        }
    };
    ASSERT_TRUE(FeedLines(server, kReports, report, frame));
    EXPECT_TRUE(ordered);
    for (double alt : altitude)
        EXPECT_NEAR(alt, 3000 + (kReports - 1) / kPilots, 0.5);
}

} // namespace
} // namespace corvane_test
