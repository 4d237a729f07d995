// The demo's network around an airport, played on a test server: pilots
// flying circuits and approaches who report every few seconds and answer
// what pilots answer, and controllers who announce themselves, answer ATIS
// requests with the address of their voice channel and reply to chat.
#pragma once

#include <string>
#include <vector>

#include "support/demo_flight.h"
#include "support/stoppable_thread.h"
#include "support/test_server.h"

namespace corvane_test {

struct DemoOptions {
    Airport airport;
    // Each pilot's "@" comes this often, the pilots spread evenly over it.
    double reportInterval = 5.0;
    // Each controller's "%" comes this often.
    double controllerInterval = 15.0;
};

// A controller of the demo: callsign, frequency digits and facility of its
// "%", name, the first line of its ATIS answer (its voice channel) and the
// second (the information).
struct DemoController {
    std::string callsign, frequencyCode;
    int facility;
    std::string name, voice, atis;
};

class DemoNetwork {
  public:
    // Takes over the server's answers and weather until destroyed.
    DemoNetwork(TestServer& server, DemoOptions options = DemoOptions());
    ~DemoNetwork();
    DemoNetwork(const DemoNetwork&) = delete;
    DemoNetwork& operator=(const DemoNetwork&) = delete;

    std::vector<std::string> pilotCallsigns() const;
    const std::vector<DemoController>& controllers() const { return controllers_; }

  private:
    std::vector<std::string> answer(const std::string& line);
    std::vector<std::string> answerAsController(const DemoController& controller, const std::string& line);
    std::vector<std::string> answerAsPilot(const DemoFlight& flight, const std::string& line);
    std::string positionLine(const DemoController& controller) const;
    void run(StoppableThread& thread);

    TestServer& server_;
    DemoOptions options_;
    std::vector<DemoController> controllers_;
    // Moved on the demo's thread; the answers read only their names.
    std::vector<DemoFlight> flights_;
    StoppableThread thread_;
};

} // namespace corvane_test
