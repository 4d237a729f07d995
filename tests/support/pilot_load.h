// The traffic of many pilots near the user, played on a test server for
// benchmarks: each pilot sends an "@" report every few seconds, the reports
// spread evenly, and answers the user's request for its aircraft.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "support/demo_flight.h"
#include "support/packet_text.h"
#include "support/stoppable_thread.h"
#include "support/test_server.h"

namespace corvane_test {

class PilotLoad {
  public:
    static constexpr int kMaxPilots = 1000;

    // `pilots` (1 to kMaxPilots) circle within about 16 NM of the user's
    // last reported position (of `airport` until the user reports). Takes
    // over the server's answers until destroyed.
    PilotLoad(TestServer& server, int pilots, double interval = 5.0, Airport airport = Airport());
    ~PilotLoad();
    PilotLoad(const PilotLoad&) = delete;
    PilotLoad& operator=(const PilotLoad&) = delete;

    // Reports sent so far (to a connected pilot).
    long reportsSent() const { return sent_; }

    // Pilot `index`'s callsign and its report `seconds` after the start,
    // around the position `latitude`, `longitude`.
    static std::string callsign(int index);
    static PositionReport report(int index, double seconds, double latitude, double longitude);

  private:
    std::vector<std::string> answer(const std::string& line);
    void run(StoppableThread& thread);

    TestServer& server_;
    int pilots_;
    double interval_;
    // The user's position, from the user's own reports.
    std::atomic<double> latitude_, longitude_;
    std::atomic<long> sent_{0};
    StoppableThread thread_;
};

} // namespace corvane_test
