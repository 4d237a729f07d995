// The peer session unloaded while its transport still delivers a message:
// the message is handled to its end before the session's flags are cleared.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/host.h"
#include "peer/cdplay_session.h"
#include "peer/peer_session.h"
#include "support/plugin_fixture.h"

namespace {

namespace pp = platform::peer;
using corvane_test::StaticPluginHost;

constexpr const char* kMigrationStatus = "* Hosting * (migration)";

// What the worker does inside the host migration, seen from the label the
// handler sets while it holds the peer lock. Plain atomics: a wait that
// synchronised the two threads would hide the race from the sanitizer.
std::atomic<host::SetLabelTextFn> realSetLabelText{nullptr};
std::atomic<CDPlaySession*> unloading{nullptr};
std::atomic<bool> migrationEntered{false};
std::atomic<bool> hostingAfterPause{false};

// Holds the worker inside the migration long enough for the unload to
// start, then looks at the flag the migration just set.
void pausingSetLabelText(host::Tag window, host::Tag component, const char* text)
{
    if (text != nullptr && std::strcmp(text, kMigrationStatus) == 0) {
        migrationEntered.store(true, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        hostingAfterPause.store(unloading.load(std::memory_order_relaxed)->hosting,
                                std::memory_order_relaxed);
    }
    realSetLabelText.load(std::memory_order_relaxed)(window, component, text);
}

pp::Address deviceAddress(std::uint32_t port)
{
    pp::Address address;
    address.SetSP(pp::CLSID_DP8SP_TCPIP);
    address.addDword(pp::DPNA_KEY_TRAVERSALMODE, pp::DPNA_TRAVERSALMODE_PORTRECOMMENDED);
    address.addDword(pp::DPNA_KEY_PORT, port);
    return address;
}

class PeerUnload : public StaticPluginHost {
  protected:
    void SetUp() override
    {
        setenv("CORVANE_PEER_ADDRESS", corvane_test::OwnLoopbackAddress().c_str(), 1);
        StaticPluginHost::SetUp();
    }
    void TearDown() override
    {
        if (!kept_.empty())
            KeepHostTable(kept_.data());
        StaticPluginHost::TearDown();
    }

    // Another member hosts a session on the test's second address.
    void hostElsewhere()
    {
        ASSERT_EQ(other_.Initialize([](pp::MessageId, void*) { return pp::S_OK; },
                                    pp::DPNINITIALIZE_DISABLEPARAMVAL),
                  pp::S_OK);
        pp::PlayerInfo info;
        info.infoFlags = pp::DPNINFO_NAME | pp::DPNINFO_DATA;
        info.name = u"HOSTER";
        info.data.assign(48, 0);
        ASSERT_EQ(other_.SetPeerInfo(info, pp::DPNSETPEERINFO_SYNC), pp::S_OK);
        pp::ApplicationDesc desc;
        desc.guidApplication = pp::kApplicationGuid;
        desc.flags = pp::kHostSessionFlags;
        desc.maxPlayers = pp::kMaxPlayers;
        desc.sessionName = u"HOSTER_Fly!2";
        ASSERT_EQ(other_.Host(desc, deviceAddress(pp::kHostPort)), pp::S_OK);
    }

    // Every host operation as it was, but the status label through
    // pausingSetLabelText.
    void pauseMigrationStatus()
    {
        void* const* table = HostTable();
        kept_.assign(table, table + host::kHostOpCount);
        std::vector<void*> patched = kept_;
        realSetLabelText.store(reinterpret_cast<host::SetLabelTextFn>(patched[host::kSetLabelText]));
        patched[host::kSetLabelText] = reinterpret_cast<void*>(&pausingSetLabelText);
        KeepHostTable(patched.data());
        // The worker reads the table only under the peer lock.
        std::lock_guard<std::recursive_mutex> lock(peerLock());
    }

    // Waits for a console line that a worker prints, running no frame.
    bool printedWithoutFrames(const std::string& line)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end) {
            const std::vector<std::string> lines = consoleLines();
            if (std::find(lines.begin(), lines.end(), line) != lines.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    pp::Peer other_{corvane_test::OwnLoopbackAddress(1)};
    std::vector<void*> kept_;
};

TEST_F(PeerUnload, AHostMigrationArrivingDuringUnloadEndsBeforeTheFlagsAreCleared)
{
    openMainWindow();
    run("check cvMN iP2P 0");
    ShutdownPeerSession();
    StartPeerSession();
    ASSERT_NE(g_pDPlaySession, nullptr);
    ASSERT_NO_FATAL_FAILURE(hostElsewhere());
    run("choose cvMN P2Pm sHos");
    run("set-text cvPS IpEd " + corvane_test::OwnLoopbackAddress(1));
    run("click cvPS cTSe");
    // No frame runs until the connect result is printed: the idle loop
    // reads the membership flag that the result sets.
    ASSERT_TRUE(printedWithoutFrames("MESH : Connection to distant HOST SUCCEEDED"));
    ASSERT_TRUE(waitForConsole("MESH : Pilot HOSTER joined the session"));

    unloading.store(g_pDPlaySession);
    pauseMigrationStatus();
    // The host leaves: this computer, the only member left, becomes host.
    ASSERT_EQ(other_.Close(), pp::S_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!migrationEntered.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(migrationEntered.load(std::memory_order_relaxed)) << "no host migration arrived";

    ShutdownPeerSession();
    EXPECT_TRUE(hostingAfterPause.load(std::memory_order_relaxed));
}

} // namespace
