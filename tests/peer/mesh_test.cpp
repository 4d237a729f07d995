// Peer sessions between corvane-host programs, each on a loopback address
// of its own: hosting, searching, joining, members' aircraft, leaving,
// a killed member and host migration.
#include <gmock/gmock.h>

#include <fstream>
#include <memory>

#include "support/host_program.h"
#include "support/plugin_fixture.h"

namespace {

using corvane_test::HostProgram;
using corvane_test::TempDir;

constexpr double kWait = 20.0;

class Mesh : public ::testing::Test {
  protected:
    void SetUp() override { data_ = corvane_test::MakeDataFolder(dir_, {}); }

    // A member called `callsign` on the test's loopback address `index`.
    HostProgram& member(const std::string& callsign, int index, std::vector<std::string> extra = {},
                        const std::string& settings = "")
    {
        const std::string name = "m" + std::to_string(members_.size());
        std::ofstream(dir_.file(name + ".ini")) << "[Corvane]\nCallsign=" << callsign << "\n" << settings;
        address_[callsign] = corvane_test::OwnLoopbackAddress(index);
        extra.insert(extra.begin(), {"--peer-address", address_[callsign]});
        members_.push_back(std::make_unique<HostProgram>(dir_, name, data_, extra));
        HostProgram& m = *members_.back();
        m.send("menu");
        return m;
    }
    static void host(HostProgram& m)
    {
        m.send("choose cvMN P2Pm hSes");
        ASSERT_TRUE(m.await("^console: MESH : host session created on YOUR COMPUTER", kWait));
    }
    void joinByAddress(HostProgram& m, const std::string& hostCallsign)
    {
        m.send("choose cvMN P2Pm sHos");
        m.send("set-text cvPS IpEd " + address_[hostCallsign]);
        m.send("click cvPS cTSe");
        ASSERT_TRUE(m.await("^console: MESH : Connection to distant HOST SUCCEEDED", kWait));
    }

    TempDir dir_;
    std::string data_;
    std::map<std::string, std::string> address_;
    std::vector<std::unique_ptr<HostProgram>> members_;
};

TEST_F(Mesh, HostingNamesTheSessionASearchListsItOnceAndASecondHostFindsThePortInUse)
{
    HostProgram& a = member("NEWBIE", 0);
    host(a);
    a.send("choose cvMN P2Pm sHos");
    EXPECT_TRUE(a.await("^show:   'stLb' label text=\"\\* Hosting \\*\"", kWait, "show cvPS"));

    // Another program on the same address cannot host on the same port.
    HostProgram& b = member("OTHER", 0);
    b.send("choose cvMN P2Pm hSes");
    EXPECT_TRUE(b.await("^console: MESH : FAILED to create host session - Port 6073 in use", kWait));

    HostProgram& c = member("SEEKER", 1);
    c.send("choose cvMN P2Pm sHos");
    c.send("set-text cvPS IpEd " + address_["NEWBIE"]);
    c.send("click cvPS aSHo");
    EXPECT_TRUE(c.await("^show:   'aSHo' button text=\"Abort Search\"", kWait, "show cvPS"));
    EXPECT_TRUE(c.await("^show: +row 0: \"NEWBIE_Fly!2\"", kWait, "show cvPS"));
    // The host answers every query; the list keeps one row.
    c.send("run 4");
    c.send("show cvPS");
    EXPECT_TRUE(c.await("^show:   'sLis' list rows=1 ", kWait));
    EXPECT_EQ(c.count("^show: +row 1: "), 0);

    // Joining the row found ends the search display.
    c.send("select cvPS sLis 0");
    c.send("click cvPS cTSe");
    EXPECT_TRUE(c.await("^console: MESH : Connection to distant HOST SUCCEEDED", kWait));
    EXPECT_TRUE(
        c.await("^show:   'stLb' label text=\"\\* Connected to Host session \\*\"", kWait, "show cvPS"));
    EXPECT_TRUE(c.await("^show:   'aSHo' button text=\"Start Search\"", kWait, "show cvPS"));
    EXPECT_TRUE(a.await("^console: MESH : Pilot SEEKER joined the session", kWait));
}

TEST_F(Mesh, ThreeMembersSeeEachOtherChangeModelsLeaveAndTheHostMigrates)
{
    HostProgram& a = member("AAA", 0);
    HostProgram& b = member("BBB", 1);
    HostProgram& c = member("CCC", 2);
    a.send("set-position 48.0 2.0 3000");
    b.send("set-position 48.1 2.1 3500");
    c.send("set-position 48.2 2.2 4000");
    host(a);
    joinByAddress(b, "AAA");
    joinByAddress(c, "AAA");
    // The typed address is kept for the next time.
    EXPECT_TRUE(b.await("LastP2PDirectIP=" + address_["AAA"], kWait, "settings"));

    for (auto [m, others] : {std::pair{&a, std::vector<std::string>{"BBB", "CCC"}},
                             std::pair{&b, std::vector<std::string>{"AAA", "CCC"}},
                             std::pair{&c, std::vector<std::string>{"AAA", "BBB"}}})
        for (const std::string& other : others) {
            EXPECT_TRUE(m->await("^console: MESH : Pilot " + other + " joined the session", kWait)) << other;
            EXPECT_TRUE(m->await("^object: name=" + other + " ", kWait, "objects")) << other;
        }
    // B's state reaches A: its aircraft is drawn near B's place.
    EXPECT_TRUE(a.await("^object: name=BBB .*lat=48\\.1", kWait, "objects"));

    // B picks another aircraft for the peers.
    const int row = corvane_test::ModelTableRow("Airbus A320");
    ASSERT_GE(row, 0);
    b.send("close cvAC");
    b.send("choose cvMN P2Pm TfAc");
    b.send("select cvAC list " + std::to_string(row));
    b.send("click cvAC slBn");
    EXPECT_TRUE(a.await("^console: MESH : Pilot BBB changed his aircraft", kWait));
    EXPECT_TRUE(a.await("^object: name=BBB .*model=cvdat.A320\\.cvx", kWait, "objects"));

    // The host is killed: B, the earliest to join, takes over.
    a.kill();
    EXPECT_TRUE(b.await("^console: MESH : You are the new HOST ! \\(DPN_MSGID_HOST_MIGRATE\\)", kWait));
    EXPECT_TRUE(
        b.await("^show:   'stLb' label text=\"\\* Hosting \\* \\(migration\\)\"", kWait, "show cvPS"));
    EXPECT_TRUE(c.await(
        "^console: MESH : HOST MIGRATION, it's not for you this time ;-\\) \\(DPN_MSGID_HOST_MIGRATE\\)",
        kWait));
    EXPECT_TRUE(b.await("^console: MESH : Pilot AAA QUIT the session", kWait));
    EXPECT_TRUE(c.await("^console: MESH : Pilot AAA QUIT the session", kWait));

    // C leaves by the menu.
    c.send("choose cvMN P2Pm lSes");
    EXPECT_TRUE(c.await("^console: MESH : Disconnected from current session", kWait));
    EXPECT_TRUE(b.await("^console: MESH : Pilot CCC QUIT the session", kWait));
}

TEST_F(Mesh, TwoMembersWithTheSameCallsignSeeEachOtherAndTheJoinerTakesOverAsHost)
{
    HostProgram& a = member("NEWBIE", 0);
    const std::string hostAddress = address_["NEWBIE"];
    HostProgram& b = member("NEWBIE", 1);
    a.send("set-position 48.0 2.0 3000");
    b.send("set-position 48.1 2.1 3500");
    host(a);
    b.send("choose cvMN P2Pm sHos");
    b.send("set-text cvPS IpEd " + hostAddress);
    b.send("click cvPS cTSe");
    ASSERT_TRUE(b.await("^console: MESH : Connection to distant HOST SUCCEEDED", kWait));

    // Each shows the other, at the other's place.
    EXPECT_TRUE(a.await("^console: MESH : Pilot NEWBIE joined the session", kWait));
    EXPECT_TRUE(b.await("^console: MESH : Pilot NEWBIE joined the session", kWait));
    EXPECT_TRUE(a.await("^object: name=NEWBIE .*lat=48\\.1", kWait, "objects"));
    EXPECT_TRUE(b.await("^object: name=NEWBIE .*lat=48\\.0", kWait, "objects"));

    // The joiner knows itself apart from the host it shares a name with.
    a.kill();
    EXPECT_TRUE(b.await("^console: MESH : You are the new HOST ! \\(DPN_MSGID_HOST_MIGRATE\\)", kWait));
}

} // namespace
