// METAR reports from the web service, each fetched on a thread of its own.
//
// A fetch thread touches only its own copies and the hand-over below: the
// station and the service are decided on the host's thread before it
// starts. The text and its ready flag change together under one lock, so
// the idle loop takes a whole report or none, and a fetch that finishes
// meanwhile cannot change a report being applied.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "text/string.h"

// What the service is asked, and how the answer is taken.
constexpr const char* kMetarPath = "/network/metar.asp?id=";
constexpr const char* kMetarAgent = "Mozilla/3.0 (compatible)";
constexpr std::size_t kMetarBodyLimit = 1024;
constexpr long kMetarConnectMs = 3000;
constexpr long kMetarTotalMs = 5000;

// The request path for a station; the station is percent-encoded, so that
// whatever it holds stays the value of "id".
std::string MetarRequestPath(const char* station);

class WebMetarFetches {
  public:
    WebMetarFetches() = default;
    ~WebMetarFetches() { StopAll(); }
    WebMetarFetches(const WebMetarFetches&) = delete;
    WebMetarFetches& operator=(const WebMetarFetches&) = delete;

    // Starts a fetch of the station's report from `service` ("host" or
    // "host:port"); finished fetches are reaped first.
    void Start(const std::string& service, const std::string& station);
    // Ends every fetch: running requests are cancelled and every thread is
    // waited for, which the request time-outs bound; a report not yet taken
    // is dropped. Called before unload.
    void StopAll();
    // Fetch threads started and not yet waited for.
    int Running();

    // Takes the report of the last fetch that brought one, clearing the
    // flag; false when none is ready.
    bool TakeReady(String& report);

  private:
    struct Fetch {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void run(const std::string& service, const std::string& station, Fetch& fetch);
    void reapFinished();

    std::mutex threadsLock_;
    std::list<std::unique_ptr<Fetch>> fetches_;
    std::atomic<bool> cancel_{false};

    std::mutex handOverLock_;
    String webMetarText_;
    bool webMetarReady_ = false;
};
