/*
 * Fetches METAR reports over HTTP, each on a thread of its own, and keeps the result until the
 * host's thread takes it. threadsLock_ guards the list of fetches and handOverLock_ the report and
 * its ready flag. A fetch thread takes only the second, so StopAll can wait for threads while
 * holding the first.
 */
#include "weather/web_fetch.h"

#include "core/console.h"
#include "platform/http/http_client.h"

std::string MetarRequestPath(const char* station)
{
    return kMetarPath + http::EncodeQueryValue(station);
}

void WebMetarFetches::Start(const std::string& service, const std::string& station)
{
    std::lock_guard<std::mutex> lock(threadsLock_);
    reapFinished();
    auto fetch = std::make_unique<Fetch>();
    Fetch& started = *fetch;
    // Listed before the thread starts: were the list to fail afterwards, a running std::thread
    // would be destroyed, which ends the program. The reference stays valid because the Fetch is
    // held by a unique_ptr and does not move with the list.
    fetches_.push_back(std::move(fetch));
    try {
        // Service and station are copied into the thread, since the caller's strings may be gone
        // before it runs.
        started.thread = std::thread([this, service, station, &started] { run(service, station, started); });
    } catch (...) {
        fetches_.pop_back();
        throw;
    }
}

void WebMetarFetches::run(const std::string& service, const std::string& station, Fetch& fetch)
{
    http::GetRequest request;
    request.host = service;
    request.path = MetarRequestPath(station.c_str());
    request.agent = kMetarAgent;
    request.headers = {"Accept: */*"};
    request.maxBody = kMetarBodyLimit;
    request.connectTimeoutMs = kMetarConnectMs;
    request.totalTimeoutMs = kMetarTotalMs;
    request.cancel = &cancel_;
    const http::GetResult result = http::Get(request);
    if (!result.ok) {
        // A fetch stopped for unload reports nothing: the console is going.
        if (!cancel_)
            ConsolePrint(("Failed to access " + service + ", check your connection !").c_str());
    } else {
        std::lock_guard<std::mutex> lock(handOverLock_);
        // An answer of 3 characters or fewer is no report; it empties the
        // text only when no report is waiting for the idle loop.
        if (String(result.body.c_str()).length() > 3) {
            // A newer report replaces one that has not been taken yet.
            webMetarText_ = result.body.c_str();
            webMetarReady_ = true;
        } else if (!webMetarReady_) {
            webMetarText_ = "";
        }
    }
    // Set last, after the hand-over, so that reapFinished joins only threads with nothing left to
    // do and hardly waits.
    fetch.done = true;
}

void WebMetarFetches::reapFinished()
{
    for (auto it = fetches_.begin(); it != fetches_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            // Erased only after the join, as a std::thread must not be destroyed while joinable.
            it = fetches_.erase(it);
        } else {
            ++it;
        }
    }
}

void WebMetarFetches::StopAll()
{
    std::lock_guard<std::mutex> lock(threadsLock_);
    // Raised before the joins so that running requests can break off, and lowered only after the
    // last one, so that later fetches are not cancelled.
    cancel_ = true;
    for (auto& fetch : fetches_)
        if (fetch->thread.joinable())
            fetch->thread.join();
    fetches_.clear();
    cancel_ = false;
    // A report brought before the stop is not applied after the next load.
    std::lock_guard<std::mutex> handOver(handOverLock_);
    webMetarText_ = "";
    webMetarReady_ = false;
}

int WebMetarFetches::Running()
{
    std::lock_guard<std::mutex> lock(threadsLock_);
    // Finished threads are joined first and do not count.
    reapFinished();
    return static_cast<int>(fetches_.size());
}

bool WebMetarFetches::TakeReady(String& report)
{
    std::lock_guard<std::mutex> lock(handOverLock_);
    if (!webMetarReady_)
        return false;
    // Flag and text change under one lock, so each report is handed out once and never half
    // written.
    webMetarReady_ = false;
    report = webMetarText_;
    return true;
}
