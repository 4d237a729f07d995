// What the plug-in's peer session refuses or leaves undone, inside the real
// plug-in and stand-in host: NAT resolver queries from other programs, voice
// with 'iP2P' off, and position messages with nobody to receive them.
#include <gmock/gmock.h>

#include <cstdlib>

#include "peer/peer_session.h"
#include "platform/peer/nat_resolver.h"
#include "support/plugin_fixture.h"

namespace {

namespace pp = platform::peer;
using corvane_test::StaticPluginHost;

class SessionGuard : public StaticPluginHost {
  protected:
    void SetUp() override
    {
        // The session's sockets stay on this test's own address.
        setenv("CORVANE_PEER_ADDRESS", corvane_test::OwnLoopbackAddress().c_str(), 1);
        StaticPluginHost::SetUp();
    }
    CDPlaySession& session() { return *g_pDPlaySession; }
};

TEST_F(SessionGuard, NatResolverServesOnlyQueriesWithTheProgramsUserString)
{
    openMainWindow();
    ASSERT_NE(g_pDPlaySession, nullptr);
    ASSERT_TRUE(session().natEnabled);
    const std::string list = NarrowText(session().natResolverList, 255);
    const std::size_t colon = list.find(':');
    ASSERT_NE(colon, std::string::npos) << list;
    pp::Address resolver;
    resolver.SetSP(pp::CLSID_DP8SP_TCPIP);
    resolver.addString(pp::DPNA_KEY_HOSTNAME, WidenText(list.substr(0, colon), 19));
    resolver.addDword(pp::DPNA_KEY_PORT, static_cast<std::uint32_t>(std::stoul(list.substr(colon + 1))));

    const struct {
        const char* what;
        std::u16string userString;
        HRESULT result;
    } cases[] = {
        {"this program's", pp::kNatResolverUserString, pp::S_OK},
        {"another program's", u"SomeOtherProgram!", pp::DPNERR_NOTALLOWED},
        {"empty", u"", pp::DPNERR_NOTALLOWED},
        {"this program's and more", std::u16string(pp::kNatResolverUserString) + u"x", pp::DPNERR_NOTALLOWED},
        {"a part of this program's", std::u16string(pp::kNatResolverUserString).substr(0, 16),
         pp::DPNERR_NOTALLOWED},
    };
    for (const auto& c : cases) {
        pp::Address seen;
        EXPECT_EQ(
            pp::QueryNatResolver(corvane_test::OwnLoopbackAddress(1), resolver, c.userString, 5000, &seen),
            c.result)
            << c.what;
    }
}

TEST_F(SessionGuard, WithIp2pOffNoVoiceObjectIsMadeAndVautDoesNothing)
{
    const struct {
        int iP2P;
        bool voice;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        openMainWindow();
        run("check cvMN iP2P " + std::to_string(c.iP2P));
        // Voice is chosen when the session object starts: leave the main
        // window by its exit command and open it again.
        ShutdownPeerSession();
        StartPeerSession();
        ASSERT_NE(g_pDPlaySession, nullptr);
        EXPECT_EQ(session().voiceEnabled, c.voice) << c.iP2P;
        run("choose cvMN P2Pm hSes");
        ASSERT_TRUE(session().hosting) << c.iP2P;
        EXPECT_EQ(session().voice() != nullptr, c.voice) << c.iP2P;
        run("check cvMN vAut 0");
        run("check cvMN vAut 1");
        frames(5);
        EXPECT_EQ(session().voice() != nullptr, c.voice) << c.iP2P;
        run("choose cvMN P2Pm lSes");
        EXPECT_EQ(session().voice(), nullptr) << c.iP2P;
    }
}

TEST_F(SessionGuard, NothingIsSentWithoutAnotherMember)
{
    openMainWindow();
    run("set-position 48.0 2.0 3000");
    run("choose cvMN P2Pm hSes");
    ASSERT_TRUE(session().hosting);
    // Many send ticks (every 0.15 s) pass; the message is never even filled.
    runFor(1.0);
    EXPECT_EQ(session().positionMessage.tick, 0u);
    EXPECT_EQ(session().positionMessage.position.lat, 0.0);
}

} // namespace
