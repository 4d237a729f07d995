// Floods from the server: many lines fed to the plug-in about as fast as its
// frames take them, and a count of the host operations the plug-in makes.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/host_api.h"
#include "support/test_server.h"

namespace corvane_test {

// Sends line(0) to line(count - 1) to the pilot in chunks, each sent only
// when the plug-in's incoming queue has room for it, so that no send waits
// on a reader that waits on frames; runs `frame` between chunks until every
// line has been handled or `seconds` of wall time have passed. False then,
// or when the server lost the pilot. The plug-in must be linked in.
bool FeedLines(TestServer& server, long count, const std::function<std::string(long)>& line,
               const std::function<void()>& frame, double seconds = 30);

// Of console lines that a flood repeats and the plug-in counts: how many
// of `lines` begin with `prefix`, and how many occurrences they count
// together ("prefix: detail" is one, "prefix: detail and 41 more" 42).
std::pair<int, long> CountedConsoleLines(const std::vector<std::string>& lines, const std::string& prefix);

// Counts the plug-in's HostClearListRows calls on one list while it lives:
// the slot of the plug-in's copy of the host's table points at a counter
// that calls on to the host. One at a time; the plug-in must be linked in.
class ListClearCounter {
  public:
    ListClearCounter(host::Tag window, host::Tag list);
    ~ListClearCounter();
    ListClearCounter(const ListClearCounter&) = delete;
    ListClearCounter& operator=(const ListClearCounter&) = delete;

    long count() const;
};

} // namespace corvane_test
