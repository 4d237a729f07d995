// Other pilots as host aircraft: "@" and "#CV" from the test server, the
// distance filter, expiry and removal.
#include <gmock/gmock.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/settings.h"
#include "support/flood.h"
#include "support/traffic_fixture.h"
#include "traffic/aircraft_choice.h"
#include "traffic/traffic_list.h"

namespace {

using corvane_test::TrafficHost;
using testing::Contains;
using testing::HasSubstr;

// An "@" of XYZ789 at the given place, as the server relays it.
std::string report(const std::string& callsign, double lat, double lon, int alt = 3500, int knots = 120,
                   std::uint32_t word = 1024)
{
    // Coordinates are cut to five decimals, as in the pilot's own report. The default word 1024 is
    // 256 << 2: heading 90 degrees, with pitch and bank level.
    char text[160];
    std::snprintf(text, sizeof text, "@N:%s:1200:1:%.5f:%.5f:%d:%d:%u:0", callsign.c_str(), lat, lon, alt,
                  knots, word);
    return text;
}

// Places the pilot at 48, 2 and 3000 and waits for one own report, so that the distance filter
// measures from a known point. A test then usually delivers a server line, looks at the host's
// side with find() and at the record behind it through trafficList().
class RemotePilots : public TrafficHost {
  protected:
    void SetUp() override
    {
        TrafficHost::SetUp();
        host().setUserPosition(48.0, 2.0, 3000);
        run("choose cvMN mp__ mp20");
        logOn("ABC123");
        nextReport(); // the own position is known from here on
    }
    // The pointer leads into shown_, a copy of the host's objects that the next call replaces. It
    // does not follow later deliveries, so call find() again after each one and do not keep the
    // old pointer across that call.
    const host::HostObject* find(const std::string& name)
    {
        shown_ = objects();
        for (const auto& o : shown_)
            if (o.name == name)
                return &o;
        return nullptr;
    }
    std::vector<host::HostObject> shown_;
};

TEST_F(RemotePilots, NewPilotGetsTheDefaultModelANoticeAndARequest)
{
    deliver(report("XYZ789", 48.01, 2.01, 3500, 120, (1009u << 22) | (3u << 12) | 1024u));
    const host::HostObject* o = find("XYZ789");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->modelFile, "cvdat\\C172.cvx");
    EXPECT_EQ(o->label, "XYZ789");
    EXPECT_NEAR(o->position.lat, 48.01 * 3600, 1e-6);
    EXPECT_NEAR(o->position.lon, 2.01 * 3600, 1e-6);
    EXPECT_NEAR(o->position.alt, 3500, 1e-9);
    // (pitch, heading, bank): pitch field 1009 is -5.4 degrees, bank 3 is 1.05.
    const double f = 3.1415927 * 0.0055555557;
    // Angles above half a turn are expected as negative ones: field 1009 is 354.73 degrees, and
    // minus 360 that gives about -5.27. The factor f turns degrees into radians, and the tolerance
    // leaves room for single precision.
    EXPECT_NEAR(o->orientation.x, (1009 * 360.0 / 1024 - 360) * f, 1e-5);
    EXPECT_NEAR(o->orientation.y, 90 * f, 1e-5);
    EXPECT_NEAR(o->orientation.z, 3 * 360.0 / 1024 * f, 1e-5);
    EXPECT_THAT(notices(), Contains("Added: XYZ789"));
    EXPECT_TRUE(awaitLine("^#CVABC123:XYZ789:PIR$"));
    EXPECT_EQ(trafficList().Count(), 1);
    EXPECT_EQ(host().window('cvMN')->find('spMg')->items.back().text, "XYZ789");
}

TEST_F(RemotePilots, OwnCallsignAndShortPacketsChangeNothing)
{
    deliver(report("ABC123", 48.0, 2.0));
    // The last field is left out, which makes nine fields instead of ten. The handler must give up
    // before it adds a pilot, and the console line shows that it did; the own callsign in the line
    // before is dropped as well.
    deliver("@N:XYZ789:1200:1:48.0:2.0:3500:120:1024");
    EXPECT_EQ(trafficList().Count(), 0);
    EXPECT_TRUE(objects().empty());
    EXPECT_THAT(consoleLines(), Contains("****> handleAT - Corvane: Exception caught."));
}

TEST_F(RemotePilots, TypeInformationPicksTheModel)
{
    // The number before the type code picks the fallback model when the code is unknown: 0 piston,
    // 1 jet, 2 plannor, 3 turbin. A "~" ends the part used for the file name, so B738~X loads B738
    // but keeps its full text in the label, while an unknown type leaves the bare callsign. Rows
    // that expect no console line must stay in front, because consoleLines() still holds the lines
    // of earlier rows.
    const struct {
        const char* packet;
        const char* model;
        const char* label;
        const char* console; // "" for no line
    } cases[] = {
        {"#CVXYZ789:ABC123:PI:X:0:1:B738", "cvdat\\B738.cvx", "XYZ789 - B738", ""},
        {"#CVXYZ789:*:PI:X:0:1:B738~X", "cvdat\\B738.cvx", "XYZ789 - B738~X", ""},
        {"#CVXYZ789:ABC123:PI:X:0:3:ZZZZ", "cvdat/def_turbin_acft.cvx", "XYZ789", "Unknown AI type : ZZZZ"},
        {"#CVXYZ789:ABC123:PI:X:0:2:QQQQ", "cvdat/def_plannor_acft.cvx", "XYZ789", "Unknown AI type : QQQQ"},
        // A type code that is a path is an unknown type.
        {"#CVXYZ789:ABC123:PI:X:0:1:../../x", "cvdat/def_jet_acft.cvx", "XYZ789",
         "Unknown AI type : ../../x"},
        {"#CVXYZ789:ABC123:PI:X:0:0:a\\b", "cvdat/def_piston_acft.cvx", "XYZ789", "Unknown AI type : a\\b"},
    };
    deliver(report("XYZ789", 48.0, 2.0));
    for (const auto& c : cases) {
        deliver(c.packet);
        const host::HostObject* o = find("XYZ789");
        ASSERT_NE(o, nullptr) << c.packet;
        EXPECT_EQ(o->modelFile, c.model) << c.packet;
        EXPECT_EQ(o->label, c.label) << c.packet;
        if (c.console[0] != '\0') {
            EXPECT_EQ(consoleLines().back(), c.console) << c.packet;
        } else {
            EXPECT_THAT(consoleLines(), testing::Not(Contains(testing::StartsWith("Unknown AI type"))))
                << c.packet;
        }
        EXPECT_EQ(objects().size(), 1u) << c.packet;
    }
    EXPECT_THAT(notices(), Contains("Changed XYZ789 to type: B738"));
    // Looks at the requests rather than the result: a type code with a path in it must be turned
    // down before the host is asked for any file of that name.
    for (const std::string& asked : host().objectRequests())
        EXPECT_THAT(asked, testing::Not(HasSubstr(".."))) << asked;
}

TEST_F(RemotePilots, NewModelStaysWhereTheOldOneWas)
{
    const char* changes[] = {"#CVXYZ789:ABC123:PI:X:0:1:B738", "#CVXYZ789:ABC123:PI:X:0:3:ZZZZ"};
    deliver(report("XYZ789", 48.01, 2.01, 3500, 120, (1009u << 22) | (3u << 12) | 1024u));
    ASSERT_NE(find("XYZ789"), nullptr);
    // Copied by value, because the find() calls in the loop replace the list that the pointer
    // leads into.
    const host::HostObject before = *find("XYZ789");
    for (const char* change : changes) {
        deliver(change);
        const host::HostObject* o = find("XYZ789");
        ASSERT_NE(o, nullptr) << change;
        EXPECT_NE(o->modelFile, before.modelFile) << change;
        EXPECT_NEAR(o->position.lat, before.position.lat, 1e-6) << change;
        EXPECT_NEAR(o->position.lon, before.position.lon, 1e-6) << change;
        EXPECT_NEAR(o->position.alt, before.position.alt, 1e-6) << change;
        EXPECT_NEAR(o->orientation.x, before.orientation.x, 1e-9) << change;
        EXPECT_NEAR(o->orientation.y, before.orientation.y, 1e-9) << change;
        EXPECT_NEAR(o->orientation.z, before.orientation.z, 1e-9) << change;
        EXPECT_NEAR(o->worldVelocity.x, before.worldVelocity.x, 1e-9) << change;
        EXPECT_NEAR(o->worldVelocity.z, before.worldVelocity.z, 1e-9) << change;
    }
}

TEST_F(RemotePilots, UnknownTypeWithoutEngineDefaultKeepsTheModel)
{
    // Engine number 7 has no fallback model, so both packets leave the C172 in place. They get
    // there by different ways: "../x" is refused without a request to the host, whereas ZZZZ is
    // asked for as a file and not found.
    deliver(report("XYZ789", 48.0, 2.0));
    deliver("#CVXYZ789:ABC123:PI:X:0:7:../x");
    deliver("#CVXYZ789:ABC123:PI:X:0:7:ZZZZ");
    ASSERT_NE(find("XYZ789"), nullptr);
    EXPECT_EQ(find("XYZ789")->modelFile, "cvdat\\C172.cvx");
    const auto asked = host().objectRequests();
    EXPECT_THAT(asked, Contains("cvdat/ZZZZ.cvx"));
    for (const std::string& a : asked)
        EXPECT_THAT(a, testing::Not(HasSubstr(".."))) << a;
    EXPECT_THAT(consoleLines(), Contains("Unknown AI type : ../x"));
}

TEST_F(RemotePilots, InformationRequestsAreAnsweredWhenAddressedHere)
{
    deliver("#CVXYZ789:*:PIR");
    EXPECT_TRUE(awaitLine("^#CVABC123:XYZ789:PI:X:0:1:C172$"));
    deliver("#CVXYZ789:ABC123:VIR");
    EXPECT_TRUE(awaitLine("^#CVABC123:XYZ789:VI:31$"));
    // Different senders, so that an answer to the request for OTHER would
    // show as the next line.
    deliver("#CVAAA111:OTHER:PIR");
    deliver("#CVBBB222:*P:PIR");
    std::string line;
    ASSERT_TRUE(awaitLine("^#CV", &line));
    EXPECT_EQ(line, "#CVABC123:BBB222:PI:X:0:1:C172");
    // A "PI" for a pilot not in the list does nothing.
    deliver("#CVQQQ111:ABC123:PI:X:0:1:B738");
    // Also covers the requests above: asking for information does not put the sender in the list
    // or give it an aircraft.
    EXPECT_TRUE(objects().empty());
}

TEST_F(RemotePilots, ReceivedAltitudesCarryTheAltitudeOffsetFromTheFirstReport)
{
    host().setComponentText('cvMN', 'atcv', "100");
    host().sendEvent('cvMN', 'atco', 'valu', 0);
    deliver(report("XYZ789", 48.0, 2.0, 3500, 120));
    ASSERT_NE(find("XYZ789"), nullptr);
    EXPECT_NEAR(find("XYZ789")->position.alt, 3600, 1e-9);
    // Level flight: no jump and no false climb at the second report.
    deliver(report("XYZ789", 48.0, 2.0, 3500, 120));
    const host::HostObject* o = find("XYZ789");
    EXPECT_NEAR(o->position.alt, 3600, 1e-9);
    // The offset must already be in the first stored altitude. If that were 3500 and the second
    // 3600, the difference of 100 ft over the 5 s between reports would show as a climb of 20 ft
    // per second.
    EXPECT_NEAR(o->worldVelocity.y, 0.0, 1e-9);
}

TEST_F(RemotePilots, CallsignLongerThanItsFieldStaysOneAircraft)
{
    const std::string callsign(40, 'Q');
    deliver(report(callsign, 48.0, 2.0));
    EXPECT_TRUE(awaitLine("^#CVABC123:" + callsign + ":PIR$"));
    // Runs an expiry pass between the two reports, so the lifeCount of 8 below shows that the
    // second one renewed the same record. For that the lookup has to compare the shortened
    // callsign; with the full 40 letters it would find nothing and add the pilot twice. The
    // request for information still carries the full callsign.
    nextReport();
    deliver(report(callsign, 48.01, 2.0));
    ASSERT_EQ(trafficList().Count(), 1);
    const RemoteAircraft* a = trafficList().At(0);
    EXPECT_STREQ(a->callsign, callsign.substr(0, RemoteAircraft::kCallsignSize - 1).c_str());
    EXPECT_EQ(a->lifeCount, 8);
    EXPECT_NEAR(a->position.lat, 48.01 * 3600, 1e-6);
    const auto shown = notices();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Added: " + std::string(a->callsign)), 1);
    deliver("#CV" + callsign + ":ABC123:PI:X:0:1:B738");
    EXPECT_EQ(objects().at(0).modelFile, "cvdat\\B738.cvx");
}

TEST_F(RemotePilots, DistanceFilterShowsAndRemoves)
{
    // With this choice a pilot at exactly the own position is shown, but one 0.001 degrees away,
    // about 0.06 nm, is not. Under mp5_ 0.05 degrees is 3 nm and passes. Leaving the range removes
    // the record as well as the aircraft, so that only SAME11 is left.
    run("choose cvMN mp__ mpno");
    deliver(report("SAME11", 48.0, 2.0, 3000));
    deliver(report("NEAR22", 48.001, 2.0, 3000));
    EXPECT_NE(find("SAME11"), nullptr);
    EXPECT_EQ(find("NEAR22"), nullptr);
    run("choose cvMN mp__ mp5_");
    deliver(report("NEAR22", 48.05, 2.0, 3000));
    ASSERT_NE(find("NEAR22"), nullptr);
    deliver(report("NEAR22", 48.2, 2.0, 3000)); // 12 nm away
    EXPECT_EQ(find("NEAR22"), nullptr);
    EXPECT_EQ(trafficList().Count(), 1);
}

TEST_F(RemotePilots, SilentPilotIsRemovedOnTheNinthPassAndAPeerNever)
{
    auto peer = std::make_unique<RemoteAircraft>();
    peer->CreatePeerAircraft("PEER01", "B738.cvx", {48.0 * 3600, 2.0 * 3600, 3000});
    // AddOrMerge() takes over the object, so from here on only the returned pointer may be used;
    // it can be null when nothing was listed.
    RemoteAircraft* listed = trafficList().AddOrMerge(std::move(peer));
    ASSERT_NE(listed, nullptr);
    listed->SetPeerId(1);
    deliver(report("XYZ789", 48.0, 2.0));
    // One own report makes one expiry pass. A report from the pilot sets the count to 8, which
    // lasts for eight silent passes, and the ninth removes the aircraft. The ten passes further
    // down take the peer well beyond that limit.
    for (int pass = 1; pass <= 8; ++pass) {
        nextReport();
        ASSERT_NE(find("XYZ789"), nullptr) << pass;
    }
    nextReport();
    EXPECT_EQ(find("XYZ789"), nullptr);
    EXPECT_THAT(consoleLines(), Contains("Removing acft: XYZ789 (not responding)"));
    for (int pass = 0; pass < 10; ++pass)
        nextReport();
    ASSERT_EQ(trafficList().Count(), 1);
    EXPECT_STREQ(trafficList().CallsignAt(0), "PEER01");
    EXPECT_NE(find("PEER01"), nullptr);
    EXPECT_THAT(consoleLines(), testing::Not(Contains(HasSubstr("PEER01"))));
}

// Model folders without the first model of server pilots.
class RemotePilotsWithoutDefaultModel : public RemotePilots {
  protected:
    const std::vector<std::string>* models() const override
    {
        // Static because the caller gets a pointer that has to outlive this call. C172.cvx is left
        // out, while B738.cvx is there so that the later type packet finds its model.
        static const std::vector<std::string> files{"B738.cvx", "def_jet_acft.cvx"};
        return &files;
    }
};

TEST_F(RemotePilotsWithoutDefaultModel, PilotIsFollowedWithoutAHostObject)
{
    deliver(report("XYZ789", 48.0, 2.0));
    EXPECT_TRUE(awaitLine("^#CVABC123:XYZ789:PIR$"));
    RemoteAircraft* a = trafficList().FindByCallsign("XYZ789");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->hostObject, nullptr);
    deliver(report("XYZ789", 48.01, 2.0, 3500, 200));
    EXPECT_NEAR(a->position.lat, 48.01 * 3600, 1e-6);
    // Knots become whole feet per second, cut and not rounded: 200 * 1.6878 is 337.56. The record
    // is updated although it has no host object, so code that walks the list has to allow for a
    // null hostObject.
    EXPECT_EQ(a->speed, 337);
    // The type's model is found but not kept: the record stays without one.
    deliver("#CVXYZ789:ABC123:PI:X:0:1:B738");
    EXPECT_EQ(a->hostObject, nullptr);
    EXPECT_TRUE(objects().empty());
    EXPECT_THAT(notices(), testing::Not(Contains(HasSubstr("XYZ789"))));
    EXPECT_THAT(consoleLines(), testing::Not(Contains("Unknown AI type : B738")));
    nextReport();
    EXPECT_EQ(trafficList().Count(), 1);
}

TEST_F(RemotePilots, ReportsMoveTheAircraftBySpeedOrVelocity)
{
    deliver(report("XYZ789", 48.0, 2.0, 3000, 0));
    deliver(report("XYZ789", 48.0, 2.0, 3000, 3));
    ASSERT_NE(find("XYZ789"), nullptr);
    RemoteAircraft* a = trafficList().FindByCallsign("XYZ789");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->speed, 5);
    EXPECT_FLOAT_EQ(find("XYZ789")->speed, 5.0f);
    deliver(report("XYZ789", 48.0, 2.0, 3100, 4));
    EXPECT_EQ(a->speed, 6);
    const host::HostObject* o = find("XYZ789");
    // The velocity uses the speed already cut to whole feet, 4 knots = 6.75 to 6. The climb is
    // taken over a fixed 5 s between reports, however soon the test delivers the next one.
    EXPECT_NEAR(o->worldVelocity.x, 6.0, 1e-4);  // heading 90: all east
    EXPECT_NEAR(o->worldVelocity.y, 20.0, 1e-9); // 100 ft in 5 s
    EXPECT_NEAR(o->worldVelocity.z, 0.0, 1e-4);
}

TEST_F(RemotePilots, SpeedsBeyondTheSpeedFieldAreHeldToIt)
{
    deliver(report("XYZ789", 48.0, 2.0));
    RemoteAircraft* a = trafficList().FindByCallsign("XYZ789");
    ASSERT_NE(a, nullptr);
    const struct {
        const char* knots;
        int speed; // feet per second
    } cases[] = {
        {"1000", 1687},
        {"2000000000", INT_MAX}, // in int as knots, not in feet per second
        {"-2000000000", INT_MIN},
        {"99999999999", INT_MAX}, // not even in int as knots: held, not wrapped
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        deliver(std::string("@N:XYZ789:1200:1:48.00000:2.00000:3500:") + c.knots + ":1024:0");
        EXPECT_EQ(a->speed, c.speed) << c.knots;
    }
}

TEST_F(RemotePilots, ReportsWithoutANumberForThePositionAreDropped)
{
    deliver(report("XYZ789", 48.0, 2.0, 3000));
    ASSERT_NE(find("XYZ789"), nullptr);
    const host::Position before = find("XYZ789")->position;
    // 1e306 is itself a finite number but overflows when it is multiplied by 3600 for arc seconds,
    // so the check has to cover the converted value. The last line comes from a new callsign and
    // must not create a record either.
    const char* const cases[] = {
        "@N:XYZ789:1200:1:nan:2.00000:3000:120:1024:0",      "@N:XYZ789:1200:1:48.00000:inf:3000:120:1024:0",
        "@N:XYZ789:1200:1:48.00000:2.00000:-inf:120:1024:0", "@N:XYZ789:1200:1:1e306:2.00000:3000:120:1024:0",
        "@N:QQQ111:1200:1:nan:nan:nan:120:1024:0",
    };
    for (const char* line : cases) {
        deliver(line);
        ASSERT_NE(find("XYZ789"), nullptr) << line;
        EXPECT_EQ(find("XYZ789")->position.lat, before.lat) << line;
        EXPECT_EQ(find("XYZ789")->position.lon, before.lon) << line;
        EXPECT_EQ(find("XYZ789")->position.alt, before.alt) << line;
    }
    EXPECT_EQ(trafficList().Count(), 1);
    EXPECT_EQ(find("QQQ111"), nullptr);
}

TEST_F(RemotePilots, DisconnectKeepsPeerAircraftInOrder)
{
    auto addPeer = [](const char* name, int id) {
        auto peer = std::make_unique<RemoteAircraft>();
        peer->CreatePeerAircraft(name, "B738.cvx", {48.0 * 3600, 2.0 * 3600, 3000});
        RemoteAircraft* listed = trafficList().AddOrMerge(std::move(peer));
        ASSERT_NE(listed, nullptr);
        listed->SetPeerId(id);
    };
    // The server pilot is put between the two peers on purpose: taking it out has to close the gap
    // without changing the order of those that stay.
    addPeer("PEER01", 1);
    deliver(report("XYZ789", 48.0, 2.0));
    addPeer("PEER02", 2);
    ASSERT_EQ(trafficList().Count(), 3);
    run("choose cvMN cnmn disc");
    ASSERT_EQ(trafficList().Count(), 2);
    EXPECT_STREQ(trafficList().CallsignAt(0), "PEER01");
    EXPECT_STREQ(trafficList().CallsignAt(1), "PEER02");
    ASSERT_EQ(objects().size(), 2u);
    EXPECT_EQ(objects()[0].label, "PEER01 ~B738");
    EXPECT_EQ(objects()[0].modelFile, "cvdat\\B738.cvx");
}

// A flood of new callsigns: every pilot beyond the list's slots costs
// neither a host aircraft nor a notice nor a console line of its own.
TEST_F(RemotePilots, PilotsBeyondAFullListGetNoAircraftAndOneLineAMinute)
{
    constexpr long kCallsigns = 100000;
    // Hides the report() helper inside this test and numbers the callsigns, so that every line
    // comes from a different pilot.
    const auto report = [](long n) {
        char line[96];
        std::snprintf(line, sizeof line, "@N:F%ld:1200:1:48.00100:2.00100:3000:120:0:0", n);
        return std::string(line);
    };
    ASSERT_TRUE(corvane_test::FeedLines(
        *server_, kCallsigns, report, [&] { frames(1); }, 50));
    EXPECT_EQ(trafficList().Count(), TrafficList::kSlotCount);
    EXPECT_EQ(objects().size(), static_cast<std::size_t>(TrafficList::kSlotCount));
    const std::vector<std::string> shown = notices();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const std::string& n) { return n.rfind("Added: ", 0) == 0; }),
              TrafficList::kSlotCount);
    // F999 is still listed further down, so the slots went to the pilots who came first, and later
    // ones do not push them out.
    EXPECT_EQ(trafficList().FindByCallsign("F1000"), nullptr);

    // Said once so far (less than a minute of frames), and once more with
    // the rest of the count when the minute is over.
    const auto full = [&] {
        return corvane_test::CountedConsoleLines(consoleLines(), "Traffic list full, not shown: F");
    };
    EXPECT_EQ(full().first, 1);
    host().frame(60.0f);
    // The pair holds the number of console lines and the number of pilots they account for. After
    // the second line the sum must be every callsign that got no slot; with 1000 slots that is
    // 100000 - 1000 = 99000.
    EXPECT_EQ(full(), std::make_pair(2, kCallsigns - TrafficList::kSlotCount));
    // A listed pilot still moves.
    deliver("@N:F999:1200:1:48.01000:2.00100:3000:120:0:0");
    EXPECT_NEAR(trafficList().FindByCallsign("F999")->position.lat, 48.01 * 3600, 1e-6);
}

TEST_F(RemotePilots, ThousandAndFirstAircraftIsRefusedCleanly)
{
    TrafficList& list = trafficList();
    // Fills the list directly, without the server, so that just one report has to be refused. The
    // check in the loop makes sure that the last slot is still given out and that the limit is not
    // reached one too early.
    for (int i = 0; i < TrafficList::kSlotCount; ++i) {
        auto a = std::make_unique<RemoteAircraft>();
        a->CreateReportedAircraft(("P" + std::to_string(i)).c_str(), {48.0 * 3600, 2.0 * 3600, 3000}, {});
        ASSERT_NE(list.AddOrMerge(std::move(a)), nullptr) << i;
    }
    deliver(report("XYZ789", 48.0, 2.0));
    EXPECT_EQ(list.Count(), TrafficList::kSlotCount);
    EXPECT_EQ(list.FindByCallsign("XYZ789"), nullptr);
    EXPECT_EQ(objects().size(), static_cast<std::size_t>(TrafficList::kSlotCount));
    EXPECT_THAT(consoleLines(), Contains("Traffic list full, not shown: XYZ789"));
    // A listed pilot still moves.
    deliver(report("P999", 48.01, 2.0));
    EXPECT_NEAR(list.FindByCallsign("P999")->position.lat, 48.01 * 3600, 1e-6);
}

} // namespace
