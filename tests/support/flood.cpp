/*
 * Paces a flood of server lines against the frames that empty the plug-in's incoming queue,
 * tallies repeated console lines, and counts calls through one slot of the host's table. FeedLines
 * reads the queue's length both to decide when to send and to tell when it is done, so the
 * caller's `frame` has to be what drains the queue. The counter's state lives at file level
 * because the table holds plain function pointers, which cannot carry an object.
 */
#include "support/flood.h"

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "core/host.h"
#include "net/ccv_socket.h"
#include "net/message_queue.h"
#include "net/session.h"

namespace corvane_test {

namespace {

constexpr long kChunkLines = 1000;

int queued()
{
    // Without a session this reads as an empty queue.
    CCVSocket* session = ServerSession();
    return session != nullptr ? session->incoming().hasMessages() : 0;
}

host::Tag countedWindow = 0, countedList = 0;
std::atomic<long> clears{0};
void* hostClearListRows = nullptr;
void* tableCopy[host::kHostOpCount];

void countedClearListRows(host::Tag window, host::Tag list)
{
    if (window == countedWindow && list == countedList)
        ++clears;
    reinterpret_cast<host::ClearListRowsFn>(hostClearListRows)(window, list);
}

} // namespace

bool FeedLines(TestServer& server, long count, const std::function<std::string(long)>& line,
               const std::function<void()>& frame, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long sent = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The previous chunk may still be in the socket: two chunks at most
        // wait there, far less than its buffers hold.
        if (sent < count && queued() <= MessageQueue::kSlotCount - 2 * kChunkLines) {
            std::string chunk;
            for (long n = sent; n < count && n < sent + kChunkLines; ++n)
                chunk += line(n) + "\r\n";
            if (!server.sendRaw(chunk))
                return false;
            // The last chunk may be short: 2500 lines go out in steps to 1000, 2000 and 2500.
            sent = std::min(count, sent + kChunkLines);
        }
        frame();
        if (sent == count && queued() == 0) {
            // The last lines may still be on their way to the queue.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (queued() == 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::pair<int, long> CountedConsoleLines(const std::vector<std::string>& lines, const std::string& prefix)
{
    // Anchored at the end, so the same words inside a detail are not taken for a count.
    static const std::regex more(" and ([0-9]+) more$");
    std::pair<int, long> counted{0, 0};
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        ++counted.first;
        std::smatch m;
        // The lines "x" and "x and 4 more" give {2, 6}.
        counted.second += 1 + (std::regex_search(line, m, more) ? std::stol(m[1]) : 0);
    }
    return counted;
}

ListClearCounter::ListClearCounter(host::Tag window, host::Tag list)
{
    countedWindow = window;
    countedList = list;
    clears = 0;
    std::memcpy(tableCopy, HostTable(), sizeof tableCopy);
    // Saved before the slot is overwritten: the counter calls on through it and the destructor
    // puts it back.
    hostClearListRows = tableCopy[host::kClearListRows];
    tableCopy[host::kClearListRows] = reinterpret_cast<void*>(&countedClearListRows);
    KeepHostTable(tableCopy);
}

ListClearCounter::~ListClearCounter()
{
    tableCopy[host::kClearListRows] = hostClearListRows;
    KeepHostTable(tableCopy);
}

long ListClearCounter::count() const
{
    return clears.load();
}

} // namespace corvane_test
