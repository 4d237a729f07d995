/*
 * Performs one blocking HTTP GET per call on a libcurl handle of its own. While the transfer runs,
 * libcurl calls back to store the body up to the caller's limit and to poll the caller's cancel
 * flag. A body cut at the limit still counts as success, and so does an error status from the
 * server; only a failed transfer fills the error text. The path goes into the URL as given, so
 * callers encode query values beforehand, for which there is a helper.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace http {

namespace {

// Once per process, before the first handle: curl_global_init is not
// thread-safe on every build of the library.
void initialiseOnce()
{
    // Threads that arrive during the first call wait until it has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string body;
    std::size_t maxBody = 0;
    bool full = false;
};

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Cannot wrap below zero, because the body never grows past maxBody. With a limit of 10 and 8
    // bytes held, an offer of 5 keeps 2, sets full and returns 2.
    const std::size_t room = transfer->maxBody - transfer->body.size();
    if (bytes > room) {
        transfer->body.append(data, room);
        transfer->full = true;
        // Fewer bytes than offered ends the transfer: the rest is not wanted.
        return room;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero result makes libcurl abort the transfer. A null flag means the request cannot be
    // cancelled; otherwise it must outlive the call to Get.
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

bool isLoopbackHost(const std::string& host)
{
    // Drops a port, so localhost:8080 is compared as localhost.
    const std::string name = host.substr(0, host.find(':'));
    return name == "localhost" || name.compare(0, 4, "127.") == 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

GetResult Get(const GetRequest& request)
{
    initialiseOnce();
    GetResult result;
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        result.error = "no HTTP session";
        return result;
    }
    CURL* curl = handle.get();
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    for (const std::string& line : request.headers) {
        // On failure the old list is still whole and still owned by headers, which frees it.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            result.error = "out of memory";
            return result;
        }
        // The grown list contains the old nodes. Without the release, reset would free nodes that
        // are still in use.
        headers.release();
        headers.reset(grown);
    }
    Transfer transfer;
    transfer.maxBody = request.maxBody;
    char errorText[CURL_ERROR_SIZE] = "";
    const std::string url = "http://" + request.host + request.path;

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // A redirect comes back to the caller as its own status instead of being followed.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    // Threads of a plug-in must not take signals for name look-up time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keepBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // libcurl skips the progress callback by default; without this line cancelling would have no
    // effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &checkCancel);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.cancel);
    // A proxy cannot reach this machine's own loopback service.
    if (isLoopbackHost(request.host))
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");

    const CURLcode code = curl_easy_perform(curl);
    // Stopping at the size limit surfaces as a write error, so that one is accepted when keepBody
    // set full.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.full)) {
        // libcurl does not fill the buffer for every error; the general text for the code then
        // stands in.
        result.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        return result;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.ok = true;
    result.body = std::move(transfer.body);
    return result;
}

std::string EncodeQueryValue(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Unsigned, so that bytes from 0x80 up give a table index of 8 to 15 rather than a negative
    // one. A blank becomes %20, and the two UTF-8 bytes of é become %C3%A9.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

} // namespace http
