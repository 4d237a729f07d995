// The browser view of the stand-in host: the page's state as JSON sections,
// the pilot's clicks and typing as queued host commands, and the answer to
// one HTTP request without any socket (WebServer puts it on the network).
//
// Threads: answer() and snapshot() may be called from any thread; they read
// the host through its lock. Actions are only queued there and run on the
// host's thread by onFrame(), installed as the host's frame hook, so the
// frame loop stays single-threaded whoever drives it.
#pragma once

#include "host/stand_in_host.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct MapAirport {
    std::string ident, name;
    double latitude = 0, longitude = 0; // degrees, north and east positive
};

struct MapWindLayer {
    double altitudeFeet = 0, directionDegrees = 0, knots = 0;
};

struct MapWeather {
    std::string metar; // the report the host loaded last
    std::vector<MapWindLayer> winds;
};

// What the map shows besides windows and host objects; an empty function
// shows nothing.
struct MapSources {
    std::function<std::vector<MapAirport>()> airports;
    std::function<MapWeather()> weather;
};

// The map's sources in the host itself: the airports of its airport file,
// and the weather and winds as the plug-in set them.
MapSources hostMapSources(const StandInHost& host);

struct WebRequest {
    std::string method, path, body;
    std::map<std::string, std::string> headers; // names in lower case
};

struct WebResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
};

// Parts of the page's state by key ("host", "console", "map", "window
// TAG"), each as JSON text, so that a client is sent only what changed.
using Sections = std::map<std::string, std::string>;

class WebUi {
  public:
    static constexpr std::size_t kMaxPending = 256;    // queued actions
    static constexpr std::size_t kMaxBody = 64 * 1024; // bytes of one request
    static constexpr std::size_t kTrailPoints = 30;

    // Installs the frame hook; pageDir holds the page's files.
    WebUi(StandInHost& host, std::string pageDir, MapSources sources = {});
    ~WebUi(); // removes the frame hook
    WebUi(const WebUi&) = delete;
    WebUi& operator=(const WebUi&) = delete;

    // The port the page is served on: Host and Origin must name it.
    void setPort(int port) { port_ = port; }
    int port() const { return port_; }

    // The refusal of a request not addressed to the loopback page (a foreign
    // Host or Origin); status 0 when the request may go on.
    WebResponse refusal(const WebRequest& request) const;
    WebResponse answer(const WebRequest& request);

    Sections snapshot() const;
    // {"sections":{changed or new},"removed":[keys]}; empty when equal.
    static std::string diff(const Sections& before, const Sections& after);

    // Host's thread: runs the queued actions, samples the aircraft trails.
    void onFrame();
    std::size_t pending() const;

  private:
    WebResponse act(const std::string& body);
    WebResponse pageFile(const std::string& path) const;
    bool queue(std::function<void()> action);
    void command(const std::string& line);
    void sampleTrails();
    std::string mapSection() const;

    StandInHost& host_;
    std::string pageDir_;
    MapSources sources_;
    int port_ = 0;

    mutable std::mutex mutex_; // guards the queue and the trails
    std::deque<std::function<void()>> queue_;
    std::map<std::string, std::deque<std::pair<double, double>>> trails_; // by object name
    std::chrono::steady_clock::time_point lastSample_{};
};

} // namespace host
