// The pilot's clear password in the process's memory after a whole use of
// the connect window: the stored password revealed, the log-on sent, the
// server echoing it back ("$ER" 4) and TeamSpeak switched with it. One
// copy is held, the pilot's own, and while it is the process cannot be
// dumped; after unload none is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sodium.h>
#include <thread>

#include "core/password.h"
#include "support/net_fixture.h"

namespace corvane_test {
namespace {

// The password exists in this program only as these bytes, each flipped
// with kFlip, so that the scan finds the plug-in's copies, not the test's.
constexpr unsigned char kFlip = 0x5A;
constexpr unsigned char kFlipped[] = {'Q' ^ kFlip, 'z' ^ kFlip, '7' ^ kFlip, 'w' ^ kFlip,
                                      'K' ^ kFlip, 'p' ^ kFlip, 'X' ^ kFlip, 'm' ^ kFlip,
                                      '4' ^ kFlip, 't' ^ kFlip, 'R' ^ kFlip, 'v' ^ kFlip};
constexpr std::size_t kLength = sizeof kFlipped;

bool clearAt(const unsigned char* bytes)
{
    for (std::size_t i = 0; i < kLength; ++i)
        if ((bytes[i] ^ kFlip) != kFlipped[i])
            return false;
    return true;
}

// Counts the clear password in every readable mapping of this process. The
// chunks are read through /proc/self/mem into a mapping of their own, which
// the scan passes over, so that no copy is counted twice. Mappings larger
// than a gigabyte are a sanitizer's shadow or reserve, never the process's
// data: reading their terabytes would take hours.
int clearCopiesInMemory()
{
    constexpr std::size_t kChunk = 1 << 20;
    void* mapped = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return -1;
    unsigned char* chunk = static_cast<unsigned char*>(mapped);
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::ifstream maps("/proc/self/maps");
    int copies = 0;
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0, end = 0;
        char permissions[5] = "";
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3 ||
            permissions[0] != 'r' || start == reinterpret_cast<unsigned long>(mapped) ||
            line.find("[vvar]") != std::string::npos || end - start > (1ul << 30))
            continue;
        // Chunks overlap by kLength - 1 bytes; a match is counted in the
        // chunk where it starts before the overlap.
        for (unsigned long at = start; at < end; at += kChunk - (kLength - 1)) {
            const ssize_t got =
                pread(memory, chunk, std::min<unsigned long>(kChunk, end - at), static_cast<off_t>(at));
            if (got < static_cast<ssize_t>(kLength))
                break;
            const bool last = at + static_cast<unsigned long>(got) >= end;
            const std::size_t starts =
                last ? static_cast<std::size_t>(got) - kLength + 1 : kChunk - (kLength - 1);
            for (std::size_t i = 0; i < starts; ++i)
                copies += clearAt(chunk + i) ? 1 : 0;
        }
    }
    close(memory);
    sodium_memzero(chunk, kChunk);
    munmap(mapped, kChunk);
    return copies;
}

// A network server that keeps no line it gets, only each line's code, and
// sends what the test tells it.
class ForgetfulServer {
  public:
    explicit ForgetfulServer(const std::string& address)
        : listener_(listenOnLoopback(address, kServerPort, 1))
    {
        thread_ = std::thread([this] { serve(); });
    }
    ~ForgetfulServer()
    {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    bool received(const std::string& code)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return codes_.count(code) > 0;
    }
    void sendLine(const std::string& line) { sendAll(pilot_, line + "\r\n"); }

  private:
    void serve()
    {
        pilot_ = accept(listener_, nullptr, nullptr);
        timeval wait{0, 50000};
        setsockopt(pilot_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char bytes[2048];
        char code[4] = "";
        std::size_t column = 0;
        while (!stop_) {
            const ssize_t n = recv(pilot_, bytes, sizeof bytes, 0);
            if (n == 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == '\n') {
                    std::lock_guard<std::mutex> lock(mutex_);
                    codes_.insert(code);
                    column = 0;
                    std::memset(code, 0, sizeof code);
                } else if (column < 3) {
                    code[column++] = bytes[i];
                }
            }
            sodium_memzero(bytes, sizeof bytes);
        }
        close(pilot_);
    }

    int listener_;
    int pilot_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::set<std::string> codes_;
    std::thread thread_;
};

class PasswordInMemory : public NetHost {
  protected:
    PasswordInMemory() : NetHost(1) {}
    // The pilot stored the password at an earlier connection.
    void SetUp() override
    {
        prepare();
        char clear[kLength + 1] = "";
        for (std::size_t i = 0; i < kLength; ++i)
            clear[i] = static_cast<char>(kFlipped[i] ^ kFlip);
        std::string stored;
        const PasswordResult sealed = ProtectPassword(clear, stored);
        sodium_memzero(clear, sizeof clear);
        ASSERT_TRUE(sealed.ok) << sealed.problem;
        presetSettings("[Corvane]\nCallsign=ABC\nUsername=1234\nPassword=" + stored + "\n");
        load();
    }
    bool awaitCode(ForgetfulServer& server, const std::string& code)
    {
        for (int i = 0; i < 200 && !server.received(code); ++i)
            runFor(0.05);
        return server.received(code);
    }
};

TEST_F(PasswordInMemory, OneCopyIsHeldAndTheProcessCannotBeDumpedMeanwhile)
{
    ForgetfulServer server(serverAddress(0));
    EXPECT_EQ(clearCopiesInMemory(), 0);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 1);

    openMainWindow();
    run("choose cvMN cnmn conn");
    if (host().isWindowOpen('cvAC'))
        run("close cvAC");
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 0) << "the connect window holds the password";
    run("click cvCN okBn");
    ASSERT_TRUE(awaitCode(server, "#AP"));

    server.sendLine("$ERserver:ABC:4");
    ASSERT_TRUE(waitForConsole("#APABC:SERVER:1234:\\*{12}:")) << testing::PrintToString(consoleLines());

    server.sendLine("%XYZ_TWR:18700:5:100:1");
    ASSERT_TRUE(waitForConsole("====> switched to UNICOM_CTR"));
    run("set-com1 118.7");
    ASSERT_TRUE(awaitCode(server, "$CQ"));
    server.sendLine("#TMXYZ_TWR:ABC:voice.ts.example.org/xyz_twr");
    ASSERT_TRUE(waitForConsole("----> switched TeamSpeak to XYZ_TWR"));

    run("choose cvMN cnmn disc");
    EXPECT_EQ(clearCopiesInMemory(), 1) << "the pilot's own";
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 0);

    host().quit();
    EXPECT_EQ(clearCopiesInMemory(), 0);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 1);
}

// A typed password is held from Connect on, even when no server answers;
// an empty one holds nothing.
TEST_F(PasswordInMemory, ATypedPasswordIsGuardedAndAnEmptyOneIsNot)
{
    Pilot pilot;
    pilot.password = "typed";
    connect(pilot);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 0);
    pilot.password = "";
    connect(pilot);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 1);
}

} // namespace
} // namespace corvane_test
