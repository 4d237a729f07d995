// Peer sessions between corvane-host programs on a local network of the
// test's own (network namespaces on a switch of their own, so that a
// search's broadcast reaches the members and nothing else): a session
// found by searching and one joined by address, host migration when the
// host's process dies, a link cut for a while, and a delayed, jittery link.
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "support/host_program.h"
#include "support/net_namespace.h"
#include "support/plugin_fixture.h"

namespace {

using corvane_test::HostProgram;
using corvane_test::NamespaceLan;
using corvane_test::TempDir;

constexpr double kWait = 30.0;
const char* const kCallsigns[] = {"AAA", "BBB", "CCC"};

class Lan : public ::testing::Test {
  protected:
    void SetUp() override { data_ = corvane_test::MakeDataFolder(dir_, {}); }

    // The network, or a skip naming what is missing.
    bool makeLan(NamespaceLan::Wiring wiring, const std::string& delay = "")
    {
        const std::string missing = NamespaceLan::unavailable(wiring);
        if (!missing.empty()) {
            skipped_ = missing;
            return false;
        }
        lan_ = std::make_unique<NamespaceLan>(dir_, 3, wiring, delay);
        return true;
    }

    // Member `i` in its namespace, flying east so that the others see it move.
    HostProgram& start(int i)
    {
        const std::string name = kCallsigns[i];
        std::ofstream(dir_.file(name + ".ini")) << "[Corvane]\nCallsign=" << name << "\n";
        members_[i] = std::make_unique<HostProgram>(
            dir_, name, data_, std::vector<std::string>{"--peer-address", "any"}, lan_->launcher(i));
        HostProgram& m = *members_[i];
        m.send("set-position 48." + std::to_string(i) + " 2.0 3000");
        m.send("set-heading 90");
        m.send("set-speed 300");
        m.send("menu");
        return m;
    }
    HostProgram& member(int i) { return *members_[i]; }

    // The first hosts, the second finds the session by searching and joins
    // it, the third joins by typing the host's address.
    void formSession()
    {
        for (int i = 0; i < 3; ++i)
            start(i);
        HostProgram &a = member(0), &b = member(1), &c = member(2);
        a.send("choose cvMN P2Pm hSes");
        ASSERT_TRUE(a.await("^console: MESH : host session created on YOUR COMPUTER", kWait));

        b.send("choose cvMN P2Pm sHos");
        b.send("click cvPS aSHo");
        ASSERT_TRUE(b.await("^show: +row 0: \"AAA_Fly!2\"", kWait, "show cvPS"));
        b.send("select cvPS sLis 0");
        b.send("click cvPS cTSe");
        ASSERT_TRUE(b.await("^console: MESH : Connection to distant HOST SUCCEEDED", kWait));
        ASSERT_TRUE(a.await("^console: MESH : Pilot BBB joined the session", kWait));

        c.send("choose cvMN P2Pm sHos");
        c.send("set-text cvPS IpEd " + lan_->address(0));
        c.send("click cvPS cTSe");
        ASSERT_TRUE(c.await("^console: MESH : Connection to distant HOST SUCCEEDED", kWait));
    }

    // Whether `m` shows `other`'s aircraft at two different places.
    static bool seesMoving(HostProgram& m, const std::string& other)
    {
        const std::string re = "^object: name=" + other + " .* lat=";
        if (!m.await(re, kWait, "objects"))
            return false;
        const std::string first = place(m.lines(re).back());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kWait));
        while (std::chrono::steady_clock::now() < end) {
            m.send("objects");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (place(m.lines(re).back()) != first)
                return true;
        }
        return false;
    }
    static std::string place(const std::string& objectLine)
    {
        return objectLine.substr(objectLine.find(" lat="));
    }

    // Each of `who` sees the others of `who` joined and moving.
    void expectSeeingEachOther(const std::vector<int>& who)
    {
        for (int i : who)
            for (int j : who) {
                if (i == j)
                    continue;
                EXPECT_TRUE(seesMoving(member(i), kCallsigns[j]))
                    << kCallsigns[i] << " sees " << kCallsigns[j];
            }
    }

    TempDir dir_;
    std::string data_;
    std::string skipped_;
    std::unique_ptr<NamespaceLan> lan_;
    std::unique_ptr<HostProgram> members_[3];
};

TEST_F(Lan, SearchFindsTheHostJoinersSeeEachOtherMoveAndTheHostMigratesWhenItsProgramDies)
{
    if (!makeLan(NamespaceLan::Wiring::Bridge)) {
        GTEST_SKIP() << "skipped: " << skipped_;
    }
    ASSERT_NO_FATAL_FAILURE(formSession());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == j)
                continue;
            EXPECT_TRUE(member(i).await(
                std::string("^console: MESH : Pilot ") + kCallsigns[j] + " joined the session", kWait))
                << kCallsigns[i] << " sees " << kCallsigns[j];
        }
    expectSeeingEachOther({0, 1, 2});
    // The search found the host once, however often it answered.
    member(1).send("show cvPS");
    EXPECT_TRUE(member(1).await("^show:   'sLis' list rows=1 ", kWait));

    // B joined first: it takes over.
    member(0).kill();
    EXPECT_TRUE(
        member(1).await("^console: MESH : You are the new HOST ! \\(DPN_MSGID_HOST_MIGRATE\\) $", kWait));
    EXPECT_TRUE(member(2).await(
        "^console: MESH : HOST MIGRATION, it's not for you this time ;-\\) \\(DPN_MSGID_HOST_MIGRATE\\) $",
        kWait));
    EXPECT_EQ(member(2).count("You are the new HOST"), 0);
    EXPECT_EQ(member(1).count("not for you this time"), 0);
    expectSeeingEachOther({1, 2});
}

TEST_F(Lan, ALinkCutBrieflyHoldsTheSessionAndALongCutDropsTheMemberWhoThenRejoins)
{
    if (!makeLan(NamespaceLan::Wiring::Bridge)) {
        GTEST_SKIP() << "skipped: " << skipped_;
    }
    const std::string nft = corvane_test::FindProgram("nft");
    if (nft.empty())
        GTEST_SKIP() << "skipped: the nft program (package nftables) is missing";
    ASSERT_NO_FATAL_FAILURE(formSession());
    expectSeeingEachOther({0, 1, 2});

    // Everything to and from C's network interface dropped.
    const std::string rules = dir_.file("cut.nft");
    std::ofstream(rules) << "table inet cut {\n"
                            "  chain input { type filter hook input priority 0; iifname \"eth0\" drop; }\n"
                            "  chain output { type filter hook output priority 0; oifname \"eth0\" drop; }\n"
                            "}\n";
    const auto cutFor = [&](double seconds) {
        ASSERT_EQ(lan_->run(2, {nft, "-f", rules}), 0);
        member(2).await("^never$", seconds);
        ASSERT_EQ(lan_->run(2, {nft, "delete", "table", "inet", "cut"}), 0);
    };

    // Shorter than the transport's time-out: nobody leaves, and C moves on
    // for the others as they do for it.
    ASSERT_NO_FATAL_FAILURE(cutFor(1.0));
    expectSeeingEachOther({0, 1, 2});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(member(i).count("QUIT the session"), 0) << kCallsigns[i];

    // Long enough for the transport to give C up: each side sees the other
    // quit; C leaves and joins again by address.
    ASSERT_NO_FATAL_FAILURE(cutFor(10.0));
    for (int i : {0, 1})
        EXPECT_TRUE(member(i).await("^console: MESH : Pilot CCC QUIT the session", kWait)) << kCallsigns[i];
    for (const char* other : {"AAA", "BBB"})
        EXPECT_TRUE(
            member(2).await(std::string("^console: MESH : Pilot ") + other + " QUIT the session", kWait))
            << other;
    member(2).send("choose cvMN P2Pm lSes");
    EXPECT_TRUE(member(2).await("^console: MESH : Disconnected from current session", kWait));
    member(2).send("set-text cvPS IpEd " + lan_->address(0));
    member(2).send("click cvPS cTSe");
    EXPECT_TRUE(member(2).await("^console: MESH : Connection to distant HOST SUCCEEDED", kWait));
    for (int i : {0, 1}) {
        EXPECT_TRUE(member(i).await("^console: MESH : Pilot CCC joined the session", kWait));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kWait));
        while (member(i).count("Pilot CCC joined the session") < 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(member(i).count("Pilot CCC joined the session"), 2) << kCallsigns[i];
    }
    expectSeeingEachOther({0, 1, 2});
}

TEST_F(Lan, MembersBehindADelayedJitteryLinkStillSeeEachOtherMove)
{
    // 80 ms, give or take 60, each way between A and the other two.
    if (!makeLan(NamespaceLan::Wiring::DelayedVde, "80+60")) {
        GTEST_SKIP() << "skipped: " << skipped_;
    }
    ASSERT_NO_FATAL_FAILURE(formSession());
    expectSeeingEachOther({0, 1, 2});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(member(i).count("QUIT the session"), 0) << kCallsigns[i];
}

} // namespace
