// A network server on a loopback address for the tests: accepts the
// plug-in's connection on port 6809, records every line it receives and
// sends what a test scripts. Controllers meet the pilot here as they would
// on the network, and the server answers weather requests from a table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/independent_server.h"
#include "support/server_socket.h"
#include "support/weather_table.h"

namespace corvane_test {

// The pilot: lines are recorded without their line end (CR LF or a bare
// LF). One pilot at a time; a connection made while one is connected waits
// until it closes, then becomes the pilot.
//
// Controllers: a connection whose first line is the controller log-on "#AA"
// (callsign in field 0) is a controller, and so is one that a test plays
// itself (addController). The pilot gets, as the network would relay them,
// a controller's "#AA" (without its identifier and password), its "%"
// positions, its "#DA" when it leaves (sent for it when its connection
// ends), and its '#' and '$' packets unless they are addressed to "SERVER"
// or to another controller. A controller gets the pilot's '#' and '$'
// packets addressed to its callsign ("$CQ", "#TM" and the others), "#TM"
// to "*", "*P" or to the frequency of its last "%", and, over a
// connection, the pilot's "@" reports.
//
// Weather: once a table is set, "$AX" for "SERVER" is answered with "$AR"
// (or "$ER" 9 for a station without a report) and "#WX" with "#WD" when
// the table has winds for the station.
//
// In the independent style (setStyle) it behaves as the servers of
// support/independent_server.h: the pilot's unknown packets are refused and
// go nowhere, the pilot is greeted at log-on, "#WX" for a station without
// winds draws "$ER" 9, a controller the test plays answers an ATIS request
// with "$CR" lines, and pilotLoggedOff sends "#DP".
class TestServer {
  public:
    // Binds address:port (the address must be in 127.0.0.0/8) and listens;
    // throws std::runtime_error when that fails.
    explicit TestServer(const std::string& address, int port = kServerPort);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Waits until a pilot is connected; false after the time-out.
    bool waitForClient(double seconds);
    bool hasClient() const;
    // Pilot connections accepted so far.
    int connectionCount() const;
    // The callsign of the pilot's last "#AP", "" before one.
    std::string pilotCallsign() const;

    // Sends the bytes to the pilot in one send() call, so that several lines
    // arrive in one segment; false without a pilot.
    bool sendRaw(const std::string& bytes);
    // One line and its CR LF.
    bool sendLine(const std::string& line) { return sendRaw(line + "\r\n"); }
    // Closes the pilot's connection from the server's side.
    void closeClient();
    // Resets the connection from the server's side.
    void resetClient();

    // Every line received from the pilot so far, in order.
    std::vector<std::string> lines() const { return log_.lines(); }
    // Waits until at least `count` lines have arrived; false after the time-out.
    bool waitForLineCount(std::size_t count, double seconds) { return log_.waitForCount(count, seconds); }
    // Waits for a line received after the last one this returned (ECMAScript
    // search); stores it in `line`. False after the time-out.
    bool waitForLine(const std::string& regex, double seconds, std::string* line = nullptr)
    {
        return log_.waitForLine(regex, seconds, line);
    }
    // Waits until the pilot's connection has ended (closed by the client, or
    // by closeClient).
    bool waitForClientClosed(double seconds);

    // A controller the test plays: the pilot gets its "#AA". False when a
    // controller of that callsign is on line already.
    bool addController(const std::string& callsign, const std::string& realName = "");
    // The controller leaves: the pilot gets its "#DA" (a connected one is
    // disconnected).
    void removeController(const std::string& callsign);
    // Handles `line` as received from the controller; false when no such
    // controller is on line.
    bool sendFromController(const std::string& callsign, const std::string& line);
    // Waits until a controller of that callsign is on line.
    bool waitForController(const std::string& callsign, double seconds);
    // What reached the controller from the pilot, in order (kept after it
    // left).
    std::vector<std::string> controllerLines(const std::string& callsign);
    // As waitForLine, for the lines that reached the controller.
    bool waitForControllerLine(const std::string& callsign, const std::string& regex, double seconds,
                               std::string* line = nullptr);

    // Answers weather requests from `table` from now on.
    void setWeather(WeatherTable table);

    // How the server behaves from now on (ServerStyle::Project at the start).
    void setStyle(ServerStyle style);
    // A pilot the test plays logs off: in the independent style the pilot
    // gets its "#DP"; the project's servers tell nothing.
    void pilotLoggedOff(const std::string& callsign, const std::string& userId = "");
    // What a controller the test plays answers an ATIS request with in the
    // independent style (DefaultAtis until set).
    void setControllerAtis(const std::string& callsign, ControllerAtis atis);

    // Called on the serving thread for every line from the pilot, after the
    // server's own routing; returns lines to send to the pilot. For
    // simulated users that answer (the demo's pilots and controllers). Once
    // this returns, the previous answer is not running any more.
    using Answer = std::function<std::vector<std::string>(const std::string& line)>;
    void setAnswer(Answer answer);

  private:
    enum class Role { Waiting, Pilot, Controller };
    struct Connection {
        Role role = Role::Waiting;
        std::string partial;
        // Lines of a waiting connection, handled when it becomes the pilot.
        std::vector<std::string> held;
        bool spoke = false;
        std::string callsign;
        // Order of acceptance: the oldest waiting connection is served first.
        long order = 0;
    };
    struct Controller {
        int fd = -1; // -1: played by the test
        std::string frequencyCode;
        bool left = false;
    };

    void serve();
    void accept();
    void receive(int fd);
    void controllerLogOn(int fd, Connection& connection, const std::string& line);
    void endConnection(int fd);
    void promoteWaiting();
    void fromPilot(const std::string& line);
    // Called with mutex_ held.
    void routeFromPilot(const std::string& line);
    void routeFromController(const std::string& callsign, const std::string& line);
    void deliver(const std::string& callsign, const std::string& line);
    void toPilot(const std::string& line);
    void weatherAnswers(const std::string& line, std::vector<std::string>& answers) const;
    // Called with mutex_ held, in the independent style: what the server
    // sends for the line beside its routing; false when it refuses it.
    bool independentAnswers(const std::string& line, std::vector<std::string>& answers);
    std::shared_ptr<LineLog> controllerLog(const std::string& callsign);

    int listener_ = -1;
    int client_ = -1;
    int connections_ = 0;
    bool clientClosed_ = false;
    std::string pilotCallsign_;
    // Connections by descriptor; only the serving thread adds and removes.
    std::map<int, Connection> connected_;
    long accepted_ = 0;
    std::map<std::string, Controller> controllers_;
    std::map<std::string, std::shared_ptr<LineLog>> controllerLogs_;
    WeatherTable weather_;
    ServerStyle style_ = ServerStyle::Project;
    // Refusals of the pilot's last line, sent after its next one.
    std::vector<std::string> heldRefusals_;
    std::map<std::string, ControllerAtis> atis_;
    // Held while the answer runs, so that once setAnswer returns the old
    // one is no longer running; the answer may call the server but not
    // setAnswer.
    std::mutex answerMutex_;
    Answer answer_;
    LineLog log_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A listener on address:port that never answers: its backlog is filled, so
// that a further connection attempt neither completes nor is refused.
class SilentServer {
  public:
    explicit SilentServer(const std::string& address, int port = kServerPort);
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

  private:
    int listener_ = -1;
    std::vector<int> fillers_;
};

} // namespace corvane_test
