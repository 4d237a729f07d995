// A small HTTP client: one GET request, its body read once up to a limit.
// It stands in for the HTTP layer the plug-in would find on its platform and
// speaks real HTTP (libcurl). Safe to use from several threads at once: each
// request is independent.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace http {

struct GetRequest {
    // "host" or "host:port"; port 80 when none is given.
    std::string host;
    // Absolute path with its query, already encoded ("/a/b?id=X").
    std::string path;
    std::string agent;
    // Whole header lines ("Accept: */*"); each replaces a default header of
    // the same name.
    std::vector<std::string> headers;
    // The body is cut after this many bytes; the rest is not read.
    std::size_t maxBody = 1024;
    long connectTimeoutMs = 3000;
    long totalTimeoutMs = 5000;
    // When set while the request runs, the request ends soon with an error.
    const std::atomic<bool>* cancel = nullptr;
};

struct GetResult {
    // True when the request was sent and an answer read, whatever its status.
    bool ok = false;
    long status = 0;
    std::string body;
    // What went wrong, for the log; empty when ok.
    std::string error;
};

// Sends the request through the system's proxy settings (the usual proxy
// variables of the environment); a loopback host is always reached directly.
GetResult Get(const GetRequest& request);

// Percent-encodes every byte but the unreserved ones (letters, digits,
// "-._~"), so that the text can stand as one query value.
std::string EncodeQueryValue(const std::string& text);

} // namespace http
