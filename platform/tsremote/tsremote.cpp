/*
 * Passes a requested address, with its password masked, to the callback of the attached program;
 * one link guarded by a mutex joins the two entry points.
 */
#include "platform/tsremote/tsremote.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

std::mutex g_mutex;
TsrHostLink g_link{};

// Position of the first "password=" ignoring case, or npos.
std::size_t findPassword(std::string_view address)
{
    static const char kKey[] = "password=";
    const std::size_t n = sizeof kKey - 1;
    // Testing i + n against the size keeps the comparison inside the view and gives no match for
    // an address shorter than the key.
    for (std::size_t i = 0; i + n <= address.size(); ++i)
        if (strncasecmp(address.data() + i, kKey, n) == 0)
            return i + n;
    return std::string::npos;
}

// Read where it is, so that no copy of the password is made.
std::string masked(std::string_view address)
{
    const std::size_t start = findPassword(address);
    if (start == std::string::npos)
        return std::string(address);
    // With "srv?password=ab?channel=c" start is 13 and end is 15, giving
    // "srv?password=****?channel=c". A "?channel=" that stands before the password fails end <
    // start, so everything after "password=" is masked.
    std::size_t end = address.rfind("?channel=");
    if (end == std::string::npos || end < start)
        end = address.size();
    return std::string(address.substr(0, start)) + "****" + std::string(address.substr(end));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int tsrConnect(const char* address)
{
    if (!address)
        return 1;
    TsrHostLink link;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied so that the callback runs without the mutex; a callback that calls tsrAttachHost
        // would otherwise deadlock.
        link = g_link;
    }
    if (!link.connect)
        return 0;
    const std::string shown = masked(address);
    return link.connect(link.context, shown.c_str());
}

__attribute__((visibility("default"))) void tsrAttachHost(const TsrHostLink* link)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_link = link ? *link : TsrHostLink{};
}
}
