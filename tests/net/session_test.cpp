// The session's reader and sender threads on a real loopback connection:
// framing, order, the queues at their limits, the one-packet-per-frame
// dispatch and the stop.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/ccv_socket.h"
#include "net/message_queue.h"
#include "net/session.h"
#include "support/net_fixture.h"

namespace corvane_test {
namespace {

// Fixture for the tests below, which look at the queues between the session's threads and the
// frame loop. The reader fills the incoming queue on its own thread, and records leave it only
// when a frame dispatches them or a test takes them out. A test that wants to see raw records must
// therefore run no frames between the server's send and its look at the queue.
class Session : public NetHost {
  protected:
    // The tests use address indexes 0 to 11, each its own, twelve in all. A new test needs an
    // unused index.
    Session() : NetHost(12) {}

    // Waits (without frames, so nothing is dispatched) until the reader has
    // queued `count` records; false after the time-out.
    bool awaitQueued(int count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // hasMessages gives a number, not a yes or no. More records than asked for also end the
        // wait.
        while (ServerSession()->incoming().hasMessages() < count) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // awaitQueued, then takes every queued record.
    std::vector<std::string> queuedRecords(int count)
    {
        // The result is dropped on purpose: after a time-out the records that did arrive are still
        // returned, so the caller's comparison fails and shows what is missing.
        awaitQueued(count);
        std::vector<std::string> records;
        // Held over the whole drain, so the records are taken as one batch under the queue's lock.
        // A null record ends the loop.
        std::lock_guard<std::mutex> lock(*IncomingQueueLock());
        while (auto record = ServerSession()->incoming().getNextMessage())
            records.emplace_back(record->text);
        return records;
    }

    // Counts whole-line matches only; a line that merely contains the text adds nothing.
    int consoleCount(const std::string& line) const
    {
        int count = 0;
        for (const std::string& shown : consoleLines())
            count += shown == line;
        return count;
    }
};

// Each case lists the pieces to send and the records they must become. LF ends a record and a CR
// directly before it is removed, while a CR elsewhere stays in the text. All cases share one
// connection, so a stray record left by one case would turn up in the next and fail it.
TEST_F(Session, ReceivedBytesAreFramedIntoRecords)
{
    // 3 + 1497 = 1500 characters, well past the 1023 that a record keeps. The shorter cases cut
    // this line at 1023 and 1022 to test both sides of that limit, and send a short line after it
    // to show that the leftover line end makes no empty record.
    const std::string longLine = "#TM" + std::string(1497, 'x');
    const struct {
        const char* what;
        std::vector<std::string> sends;
        std::vector<std::string> records;
    } cases[] = {
        {"two lines in one segment", {"$PIA:B:1\r\n$PIA:B:2\r\n"}, {"$PIA:B:1", "$PIA:B:2"}},
        {"CR LF split across segments", {"$PIA:B:3\r", "\n"}, {"$PIA:B:3"}},
        {"a line split before its CR", {"$PIA:", "B:4\r\n"}, {"$PIA:B:4"}},
        {"a bare LF is kept", {"$PIA:B:5\n"}, {"$PIA:B:5\n"}},
        {"a CR alone is text", {"$PIA\r:B:6\r\n"}, {"$PIA\r:B:6"}},
        {"an empty line", {"\r\n"}, {""}},
        // The rest of a longer line is dropped, never a record of its own.
        {"1500 characters", {longLine + "\r\n"}, {longLine.substr(0, 1023)}},
        {"1023 characters",
         {longLine.substr(0, 1023) + "\r\n", "$PIA:B:7\r\n"},
         {longLine.substr(0, 1023), "$PIA:B:7"}},
        {"1022 characters",
         {longLine.substr(0, 1022) + "\r\n", "$PIA:B:8\r\n"},
         {longLine.substr(0, 1022), "$PIA:B:8"}},
        {"1023 characters and a bare LF",
         {longLine.substr(0, 1023) + "\n", "$PIA:B:9\r\n"},
         {longLine.substr(0, 1023), "$PIA:B:9"}},
    };
    TestServer server(serverAddress(0));
    openMainWindow();
    logOn(server, Pilot(), 0);
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < c.sends.size(); ++i) {
            // TCP carries a byte stream, so two quick sends could reach the reader as one piece.
            // The pause lets it consume the first piece before the second exists.
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ASSERT_TRUE(server.sendRaw(c.sends[i])) << c.what;
        }
        const auto records = queuedRecords(static_cast<int>(c.records.size()));
        EXPECT_EQ(records, c.records) << c.what;
    }
}

TEST_F(Session, ThirtyPacketsQueuedInOneFrameReachTheServerInOrder)
{
    TestServer server(serverAddress(1));
    openMainWindow();
    logOn(server, Pilot(), 1);
    for (int i = 0; i < 30; ++i) {
        PacketRecord packet;
        // The first field joins the command directly and later ones get a colon before them:
        // "#TM", "ABC", "*", "7" gives "#TMABC:*:7".
        packet.setText("#TM").addField("ABC").addField("*").addField(std::to_string(i).c_str());
        ASSERT_TRUE(SendToServer(packet));
    }
    // 30 packets and the one line sent at logon make 31, which is why the comparison below starts
    // at index 1.
    ASSERT_TRUE(server.waitForLineCount(31, kWait));
    const auto lines = server.lines();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i) + 1], "#TMABC:*:" + std::to_string(i));
    EXPECT_STREQ(LastSentText().text(), "#TMABC:*:29");
}

// A frame takes every queued packet (within its small time budget), in the
// order they arrived, so that traffic never waits behind the socket.
TEST_F(Session, QueuedPacketsAreAllDispatchedInArrivalOrderInOneFrame)
{
    TestServer server(serverAddress(2));
    openMainWindow();
    logOn(server, Pilot(), 2);
    server.sendRaw("$PIXYZ:*:1\r\n$PIXYZ:*:2\r\n$PIXYZ:*:3\r\n");
    // All three must be queued before the frame runs, or the frame could meet only the first ones
    // and the count of three would depend on timing.
    ASSERT_TRUE(awaitQueued(3));
    ASSERT_EQ(ServerSession()->incoming().hasMessages(), 3);
    frames(1);
    EXPECT_EQ(consoleCount("PONG Sent"), 3);
    EXPECT_EQ(ServerSession()->incoming().hasMessages(), 0);
    // The answer swaps the two ends and returns the payload: "$PIXYZ:*:1" from XYZ comes back as
    // "$POABC:XYZ:1".
    for (const char* answer : {"^\\$POABC:XYZ:1$", "^\\$POABC:XYZ:2$", "^\\$POABC:XYZ:3$"})
        EXPECT_TRUE(server.waitForLine(answer, kWait)) << answer;
}

TEST_F(Session, NothingIsDispatchedWhileTheMainWindowIsClosed)
{
    TestServer server(serverAddress(3));
    openMainWindow();
    logOn(server, Pilot(), 3);
    run("close cvMN");
    server.sendLine("$PIXYZ:*:waiting");
    ASSERT_TRUE(awaitQueued(1));
    // Ten frames, where one is enough to empty the queue with the window open, so the packet's
    // staying is due to the closed window.
    frames(10);
    EXPECT_EQ(ServerSession()->incoming().hasMessages(), 1) << "the packet waits in its queue";
    run("menu");
    EXPECT_TRUE(awaitLine(server, "^\\$POABC:XYZ:waiting$"));
}

TEST_F(Session, AfterTheServerClosesTheSessionEndsWithOneLine)
{
    TestServer server(serverAddress(4));
    openMainWindow();
    logOn(server, Pilot(), 4);
    server.closeClient();
    ASSERT_TRUE(server.waitForClientClosed(kWait));
    EXPECT_TRUE(waitForConsole("Connection to server lost"));
    // Keeps the host running after the first report, so that a repeated one would have time to
    // appear before the count.
    runFor(0.3);
    EXPECT_EQ(consoleCount("Connection to server lost"), 1);
    EXPECT_FALSE(ServerSessionExists());
    EXPECT_EQ(ServerThreadsRunning(), 0);
    PacketRecord late;
    late.setText("#TMABC:*:late");
    EXPECT_FALSE(SendToServer(late));
    // The loss has already ended the session, so the menu item must find nothing to disconnect and
    // must not report a disconnection of its own.
    run("choose cvMN cnmn disc");
    EXPECT_EQ(consoleLines().back(), "Not connected to standard network");
    EXPECT_EQ(consoleCount("Disconnected from standard network"), 0);
}

TEST_F(Session, AFullOutgoingQueueRefusesWithAConsoleLine)
{
    TestServer server(serverAddress(5));
    openMainWindow();
    logOn(server, Pilot(), 5);
    PacketRecord packet;
    packet.setText("#TMABC:*:flood");
    int notQueued = 0;
    // Offers 20 packets more than the queue has slots. If the sender takes none meanwhile, exactly
    // 20 are refused; each one it takes frees a slot and lowers that number, hence the range of 1
    // to 20 instead of a fixed count.
    for (int i = 0; i < MessageQueue::kSlotCount + 20; ++i)
        notQueued += SendToServer(packet) ? 0 : 1;
    EXPECT_GE(notQueued, 1);
    EXPECT_LE(notQueued, 20);
    // A refused packet is never reported as sent, and the frame's one line
    // counts every refusal.
    frames(1);
    // The line names one packet and adds the rest as a number: 5 refusals end in " and 4 more", a
    // single one has no suffix.
    const std::string counted = notQueued == 1 ? "" : " and " + std::to_string(notQueued - 1) + " more";
    const std::vector<std::string> lines = consoleLines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "Send queue full, packet not sent: #TMABC:*:flood" + counted),
        1);
    EXPECT_LE(ServerSession()->outgoing().hasMessages(), MessageQueue::kSlotCount);
}

TEST_F(Session, AFullIncomingQueueLeavesLinesInTheSocketUntilThereIsRoom)
{
    TestServer server(serverAddress(6));
    openMainWindow();
    logOn(server, Pilot(), 6);
    {
        // The queue is filled by hand under its lock because the reader thread is running and uses
        // the same queue. No frame may run from here on, or the fillers would be dispatched.
        std::lock_guard<std::mutex> lock(*IncomingQueueLock());
        for (int i = 0; i < MessageQueue::kSlotCount; ++i)
            ServerSession()->incoming().addMessage(std::make_unique<PacketRecord>("#CDfiller"));
    }
    server.sendLine("$PIXYZ:*:late");
    // Time for the reader to meet the new line. The count must stay at the limit: neither grown by
    // the line nor changed by dropping a filler.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ServerSession()->incoming().hasMessages(), MessageQueue::kSlotCount);
    {
        std::lock_guard<std::mutex> lock(*IncomingQueueLock());
        ServerSession()->incoming().getNextMessage();
    }
    // One filler was taken out, so the queue is full again only once the waiting line has moved
    // in. It must then be last, behind the remaining fillers.
    const auto records = queuedRecords(MessageQueue::kSlotCount);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(MessageQueue::kSlotCount));
    EXPECT_EQ(records.back(), "$PIXYZ:*:late");
}

TEST_F(Session, DisconnectStopsBothThreadsAndLeavesBothLocksFree)
{
    TestServer server(serverAddress(7));
    openMainWindow();
    logOn(server, Pilot(), 7);
    EXPECT_EQ(ServerThreadsRunning(), 2);
    // The reader waits inside a line that never ends; the sender sleeps.
    server.sendRaw("$PIXYZ:*:no line end");
    // Lets the unfinished line reach the reader, so that the disconnect interrupts it in the
    // middle of a line.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run("choose cvMN cnmn disc");
    EXPECT_EQ(consoleLines().back(), "Disconnected from standard network");
    EXPECT_FALSE(ServerSessionExists());
    EXPECT_FALSE(SenderExists());
    EXPECT_EQ(ServerThreadsRunning(), 0);
    // A thread that stopped while holding a queue lock would leave it taken, and the next session
    // would block on it.
    for (std::mutex* lock : {IncomingQueueLock(), OutgoingQueueLock()}) {
        ASSERT_NE(lock, nullptr);
        EXPECT_TRUE(lock->try_lock());
        lock->unlock();
    }
    EXPECT_TRUE(server.waitForClientClosed(kWait));
    // The one line is the logon; the unfinished input and the disconnect add none.
    EXPECT_EQ(server.lines().size(), 1u) << "nothing is sent on closing";

    // The next connection is a new session.
    logOn(server, Pilot(), 7);
    EXPECT_EQ(server.connectionCount(), 2);
}

// A thread that has ended but was never reaped keeps its stack mapped, with
// the one-page guard below it: those guards are counted.
int threadStackGuards()
{
    const unsigned long page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    std::ifstream maps("/proc/self/maps");
    int guards = 0;
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0, end = 0;
        char permissions[5] = "";
        // The "%4s" takes the four permission letters and the array's fifth byte holds the
        // terminator. With 4096-byte pages, a private mapping without access from 0x1000 to 0x2000
        // counts and one of two pages does not. Other one-page mappings of this kind count too, so
        // only the difference between two calls means anything.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) == 3 &&
            std::string(permissions) == "---p" && end - start == page)
            ++guards;
    }
    return guards;
}

TEST_F(Session, EverySessionReapsItsThreads)
{
    TestServer server(serverAddress(11));
    openMainWindow();
    // An ASSERT that fails in here returns from the lambda only; the loops below go on with the
    // next cycle.
    const auto cycle = [&] {
        logOn(server, Pilot(), 11);
        // The reader sees the closed socket at once, long before the
        // sender wakes: it has left its loop when its join comes.
        run("choose cvMN cnmn disc");
        ASSERT_EQ(ServerThreadsRunning(), 0);
        ASSERT_TRUE(server.waitForClientClosed(kWait));
    };
    // Two sessions run before the baseline is taken, so that mappings made once and then kept or
    // reused are not mistaken for leaks.
    for (int i = 0; i < 2; ++i)
        cycle();
    const int before = threadStackGuards();
    constexpr int kCycles = 8;
    for (int i = 0; i < kCycles; ++i)
        cycle();
    // One unreaped thread per session would add 8 guards and two would add 16. Fewer than 4 are
    // tolerated, so a few unrelated mappings do not fail the test.
    EXPECT_LT(threadStackGuards() - before, kCycles / 2) << "threads of ended sessions are left behind";
}

TEST_F(Session, ExitClosesTheSessionAndEveryWindow)
{
    TestServer server(serverAddress(8));
    openMainWindow();
    logOn(server, Pilot(), 8);
    run("choose cvMN cnmn exit");
    EXPECT_FALSE(ServerSessionExists());
    EXPECT_EQ(ServerThreadsRunning(), 0);
    EXPECT_FALSE(host().isWindowOpen('cvMN'));
    EXPECT_TRUE(server.waitForClientClosed(kWait));
}

TEST_F(Session, UnloadingThePlugInClosesAnOpenSession)
{
    TestServer server(serverAddress(9));
    openMainWindow();
    logOn(server, Pilot(), 9);
    // Quits with the session still open: no disconnect comes first, so the unloading itself must
    // stop the threads and close the socket.
    host().quit();
    EXPECT_EQ(ServerThreadsRunning(), 0);
    EXPECT_TRUE(server.waitForClientClosed(kWait));
}

TEST_F(Session, ASocketDescriptorTheDependencyCannotWaitOnIsRefused)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The loop below occupies descriptors up to about 1030; the rest of the 1100 leaves room for
    // those the host and the server need.
    if (limit.rlim_cur < 1100)
        GTEST_SKIP() << "needs 1100 descriptors";
    TestServer server(serverAddress(10));
    openMainWindow();
    std::vector<int> taken;
    // dup returns the lowest free number, so repeating it fills every gap below 1030 and the next
    // socket opened gets a higher one.
    for (int fd = dup(0); fd >= 0 && fd < 1030; fd = dup(0))
        taken.push_back(fd);
    // Must run while the descriptors are still held; once they are closed, a new socket would get
    // a low number again.
    connect(Pilot(), 10);
    for (int fd : taken)
        close(fd);
    EXPECT_TRUE(waitForConsole(
        "FAILED TO CONNECT TO SERVER - check your Internet connection and if server IP is active"));
    EXPECT_FALSE(ServerSessionExists());
    // With low numbers free again the same server accepts a logon, which shows that the refusal
    // left no state that blocks a later connection.
    logOn(server, Pilot(), 10);
    EXPECT_TRUE(ServerSessionConnected());
}

} // namespace
} // namespace corvane_test
