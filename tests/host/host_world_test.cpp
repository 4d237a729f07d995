// The stand-in host's world as the plug-in reads it: airports, the METAR
// file and winds aloft, and the host's own flight plan.
#include "host/stand_in_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "support/host_probe.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using corvane_test::op;
using corvane_test::optionsIn;
using corvane_test::printed;
using corvane_test::printedLines;
using corvane_test::readFile;
using corvane_test::TempDir;
using corvane_test::writeFile;
using host::StandInHost;

namespace {

// One over 6076, so 6076 comes out as 1.0. The leg test multiplies the host's distances by it,
// which fixes their unit as feet.
constexpr double kNauticalMilesPerFoot = 0.00016458196;

// Turns degrees into the host's arc seconds. Latitude keeps its sign, but longitude is wrapped
// into 0 to 360 degrees: -73.78 becomes 286.22 degrees, or 1030392. The full turn is added first
// because fmod keeps the sign of its first operand and would leave a western longitude negative.
host::Position at(double latitude, double longitude)
{
    return {latitude * 3600.0, std::fmod(longitude * 3600.0 + 360 * 3600.0, 360 * 3600.0), 0};
}

// Gives "(none)" for any result of the lookup other than 1, so the identifier is read only after a
// reported success.
std::string nearest(const StandInHost& h, const host::Position& p)
{
    host::Airport a;
    // The record starts as non-zero rubbish, so an identifier the host failed to write would not
    // pass for an empty or correct one.
    std::memset(&a, 0x55, sizeof a);
    if (op<host::FindNearestAirportFn>(h, host::kFindNearestAirport)(&p, &a) != 1)
        return "(none)";
    return a.identifier;
}

// Every airport of a list by identifier, walking the chain as the plug-in does.
std::map<std::string, host::Airport> byIdentifier(const host::Airport* list)
{
    // The records are copied, so they outlive the release of the list, though their next pointers
    // still refer to it. An identifier that occurs twice keeps its last record, and the map's size
    // therefore counts distinct identifiers.
    std::map<std::string, host::Airport> all;
    for (const host::Airport* a = list; a; a = a->next)
        all[a->identifier] = *a;
    return all;
}

// Several cases set close neighbours against each other (LFPG, LFPB and LFPO, or KJFK and KLGA),
// where a small error in comparing distances would pick the wrong one.
TEST(HostAirports, TheNearestAirportIsTheClosestOfTheWorld)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    const struct {
        double lat, lon;
        const char* expected;
    } cases[] = {
        {49.01, 2.55, "LFPG"},    {48.72, 2.38, "LFPO"}, {51.47, -0.45, "EGLL"},   {40.64, -73.78, "KJFK"},
        {37.62, -122.37, "KSFO"}, {50.03, 8.57, "EDDF"}, {48.97, 2.44, "LFPB"},    {40.78, -73.87, "KLGA"},
        {51.15, -0.19, "EGKK"},   {49.96, 8.64, "EDFE"}, {-33.95, 151.18, "YSSY"}, {35.55, 139.78, "RJTT"},
        {48.86, 2.35, "LFPB"}, // central Paris: Le Bourget is 11 km away, Orly 15 km
    };
    for (const auto& c : cases)
        EXPECT_EQ(nearest(h, at(c.lat, c.lon)), c.expected) << c.lat << "," << c.lon;
    // No complaint about the data file may have been printed. The streamed [0] is evaluated only
    // when the check fails, so it never indexes an empty vector.
    EXPECT_TRUE(printedLines(h, "host: airports.csv").empty()) << printedLines(h, "host: airports.csv")[0];
}

// Distances between well-known airports, as published, check the file's positions.
TEST(HostAirports, TheListHoldsTheAirportsWithTheirPositionsAndElevations)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    host::Airport* list = op<host::GetAirportListFn>(h, host::kGetAirportList)();
    ASSERT_NE(list, nullptr);
    const auto all = byIdentifier(list);
    EXPECT_GT(all.size(), 400u);
    auto distance = op<host::GetDistanceFn>(h, host::kGetDistance);
    const struct {
        const char *from, *to;
        double nauticalMiles;
    } legs[] = {
        {"LFPG", "LFPO", 18.8}, {"LFPG", "EGLL", 188}, {"EGLL", "KJFK", 2999}, {"KJFK", "KSFO", 2243},
        {"LFPG", "EDDF", 243},  {"KSFO", "KOAK", 9.6}, {"EGLL", "EGKK", 21.7}, {"KJFK", "KEWR", 18.1},
    };
    for (const auto& l : legs) {
        // Stops the test with the pair's names; without it at() below would throw for an absent
        // identifier.
        ASSERT_TRUE(all.count(l.from) && all.count(l.to)) << l.from << " " << l.to;
        const double nm = distance(&all.at(l.from).position, &all.at(l.to).position) * kNauticalMilesPerFoot;
        // The tolerance is 3 percent of the leg, so it scales with it: about 90 miles for EGLL to
        // KJFK, but under 0.3 for KSFO to KOAK.
        EXPECT_NEAR(nm, l.nauticalMiles, l.nauticalMiles * 0.03) << l.from << "-" << l.to;
    }
    EXPECT_FLOAT_EQ(all.at("LFPG").elevation, 392);
    EXPECT_STREQ(all.at("LFPG").name, "Paris Charles de Gaulle");
    // Three- and five-character identifiers are there for the plug-in to skip.
    int shortOnes = 0, longOnes = 0;
    // Each comparison adds 0 or 1, so the two sums count the identifiers of exactly three and
    // exactly five characters.
    for (const auto& [id, a] : all) {
        shortOnes += id.size() == 3;
        longOnes += id.size() == 5;
    }
    EXPECT_GE(shortOnes, 3);
    EXPECT_GE(longOnes, 3);
    op<host::FreeAirportListFn>(h, host::kFreeAirportList)(list);
    // A refused release prints a line with this prefix, so silence means the host recognised its
    // own list.
    EXPECT_FALSE(printed(h, "host: FreeAirportList"));
}

// A faulty line costs only itself: the reader reports it by number and goes on. Releasing is
// checked by ownership, so a list is accepted once, and only if the host handed it out.
TEST(HostAirports, ABrokenFileKeepsItsGoodLinesAndForeignListsAreRefused)
{
    TempDir dir;
    std::ostringstream out;
    fs::create_directory(dir.file("data"));
    writeFile(dir.file("data/airports.csv"), "# comment\n"
                                             "AAAA,10,20,100,Good one\n"
                                             "BBBB,95,20,100,Too far north\n"
                                             "cccc,10,20,100,Lower case\n"
                                             "DDDD,10,20\n"
                                             "EEEE,10.5,20,high,Elevation\n"
                                             "TOOLONGNAME,10,20,0,x\n"
                                             "\n"
                                             "FFFF,-10,-20,0,Name, with a comma\n");
    StandInHost h(optionsIn(dir, out, dir.file("data")));
    host::Airport* list = op<host::GetAirportListFn>(h, host::kGetAirportList)();
    const auto all = byIdentifier(list);
    EXPECT_EQ(all.size(), 2u);
    // Only the first four commas separate fields; the rest of the line, commas included, is the
    // name. The same line shows that negative coordinates are accepted.
    EXPECT_STREQ(all.at("FFFF").name, "Name, with a comma");
    EXPECT_EQ(printedLines(h, "host: airports.csv line").size(), 5u);
    EXPECT_TRUE(printed(h, "host: airports.csv line 3: the latitude"));

    host::Airport foreign{};
    op<host::FreeAirportListFn>(h, host::kFreeAirportList)(&foreign);
    EXPECT_TRUE(printed(h, "host: FreeAirportList of a list the host did not hand out refused"));
    op<host::FreeAirportListFn>(h, host::kFreeAirportList)(list);
    op<host::FreeAirportListFn>(h, host::kFreeAirportList)(list); // twice: the second is refused
    // One refusal for the foreign record and one for the repeated release; the valid release
    // between them prints nothing.
    EXPECT_EQ(printedLines(h, "host: FreeAirportList").size(), 2u);
}

TEST(HostAirports, AWorldWithoutAirportsHasNoNearestOne)
{
    TempDir dir;
    std::ostringstream out;
    // The temporary directory itself serves as the data directory, and it holds no airports.csv.
    StandInHost h(optionsIn(dir, out, dir.path()));
    EXPECT_EQ(nearest(h, at(49, 2)), "(none)");
    // The lookup is repeated here without the helper, which returns "(none)" on failure and so
    // hides what the host wrote into the record.
    host::Airport a;
    std::memset(&a, 0x55, sizeof a);
    const host::Position p = at(0, 0);
    op<host::FindNearestAirportFn>(h, host::kFindNearestAirport)(&p, &a);
    EXPECT_STREQ(a.identifier, ""); // zeroed, never a stale identifier
    EXPECT_EQ(op<host::GetAirportListFn>(h, host::kGetAirportList)(), nullptr);
    EXPECT_TRUE(printed(h, "host: no airports.csv"));
}

// The plug-in's fetch thread asks for the position and the nearest airport
// while the host's thread moves the aircraft and other threads walk lists.
TEST(HostAirports, OperationsMayBeCalledFromManyThreadsAtOnce)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    auto getUser = op<host::GetUserObjectFn>(h, host::kGetUserObject);
    auto getPosition = op<host::GetObjectPositionFn>(h, host::kGetObjectPosition);
    auto find = op<host::FindNearestAirportFn>(h, host::kFindNearestAirport);
    // Set before any thread starts, so that even the first lookup has one of the two expected
    // airports as its answer.
    h.setUserPosition(49.01, 2.55, 3000);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, lookups{0};
    std::vector<std::thread> threads;
    // Threads 0 and 2 look up the airport nearest to the aircraft; threads 1 and 3 take and give
    // back airport lists. All four use this function's locals by reference, so they must be joined
    // before it returns.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (!stop) {
                if (t % 2 == 0) {
                    host::ObjectRef user;
                    getUser(&user);
                    host::Position p;
                    getPosition(&user, &p);
                    host::Airport a;
                    find(&p, &a);
                    const std::string id = a.identifier;
                    // The aircraft is only ever at one of two places, so any other identifier
                    // means a mixed position was read. Latitude 49.01 with longitude -73.78, for
                    // example, lies some 500 miles north of KJFK.
                    wrong += id != "LFPG" && id != "KJFK";
                } else {
                    host::Airport* list = op<host::GetAirportListFn>(h, host::kGetAirportList)();
                    wrong += list == nullptr;
                    op<host::FreeAirportListFn>(h, host::kFreeAirportList)(list);
                }
                ++lookups;
            }
        });
    // Even rounds move the aircraft to New York and odd ones back to Paris, with a frame run after
    // each move, while the threads keep reading.
    for (int i = 0; i < 200; ++i) {
        if (i % 2)
            h.setUserPosition(49.01, 2.55, 3000);
        else
            h.setUserPosition(40.64, -73.78, 3000);
        h.frame(1.0f / 30);
    }
    // The 200 moves may be over before the threads have done much, so the test waits for 100
    // finished lookups; otherwise it could pass with hardly any overlap.
    while (lookups < 100)
        std::this_thread::yield();
    stop = true;
    for (auto& t : threads)
        t.join();
    // Read after the joins, when no thread can still add to it. The checks stay on this thread,
    // and the workers only count.
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(printed(h, "host: FreeAirportList"));
}

// Builds the accepted file layout: a date line, the report and a blank line, with CR LF line ends.
std::string metarFile(const std::string& report)
{
    return "2024/05/17 12:30\r\n" + report + "\r\n\r\n";
}

// Checks the printed summary for one report, then the decoded fields for several. The loads share
// one host, so each report must replace the whole weather of the one before.
TEST(HostWeather, AMetarFileSetsTheWeatherAndPrintsIt)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    auto load = op<host::LoadMetarFileFn>(h, host::kLoadMetarFile);
    writeFile(dir.file("m.txt"), metarFile("LFPG 171230Z 24010KT 9999 FEW033 BKN048 18/12 A2991 NOSIG"));
    EXPECT_EQ(load(dir.file("m.txt").c_str()), 1);
    EXPECT_TRUE(printed(h, "weather: LFPG wind 240 at 10 kt, visibility 9999 m, clouds FEW 3300 ft BKN 4800 "
                           "ft, temperature 18 C, dew point 12 C, altimeter 29.91 inHg"))
        << out.str();

    // Expected values after conversion: M02 is -2, SCT012 is 1200 ft, 5 MPS is 9.7 and so 10
    // knots, 1/2SM is 804 metres with the fraction dropped, 10SM is capped at 9999, and Q1013 is
    // 29.91 inHg. Text after RMK is ignored, so BKN999 adds no layer. No gust is 0.
    const struct {
        const char* report;
        std::string station;
        int direction, knots, gust, visibility;
        std::vector<host::CloudLayer> clouds;
        int temperature, dewPoint;
        double altimeter;
    } cases[] = {
        {"EGLL 171220Z 27015G28KT 4000 -RA SCT012 OVC020 M02/M05 Q1013 RMK BKN999",
         "EGLL",
         270,
         15,
         28,
         4000,
         {{"SCT", 1200}, {"OVC", 2000}},
         -2,
         -5,
         29.91},
        {"METAR KJFK 171251Z VRB03KT 10SM CLR 22/14 A3002", "KJFK", 0, 3, 0, 9999, {}, 22, 14, 30.02},
        {"UUEE 171230Z 18005MPS CAVOK 10/05 Q0998", "UUEE", 180, 10, 0, 9999, {}, 10, 5, 29.47},
        {"KSFO 171256Z 00000KT 1/2SM FG VV002 12/12 A2992",
         "KSFO",
         0,
         0,
         0,
         804,
         {{"VV", 200}},
         12,
         12,
         29.92},
        {"E16 171256Z 30008KT 090V150", "E16", 300, 8, 0, 9999, {}, 15, 10, 29.92}, // missing groups:
                                                                                    // standard
    };
    for (const auto& c : cases) {
        // The same path is rewritten for each case, so the host has to read the file afresh on
        // every load. The last case follows one with 804 metres and a VV layer, so its 9999 and
        // empty clouds cannot be leftovers.
        writeFile(dir.file("m.txt"), metarFile(c.report));
        ASSERT_EQ(load(dir.file("m.txt").c_str()), 1) << c.report;
        const host::HostWeather w = h.weather();
        EXPECT_EQ(w.station, c.station) << c.report;
        EXPECT_EQ(w.windDirection, c.direction) << c.report;
        EXPECT_EQ(w.windKnots, c.knots) << c.report;
        EXPECT_EQ(w.gustKnots, c.gust) << c.report;
        EXPECT_EQ(w.visibilityMetres, c.visibility) << c.report;
        EXPECT_EQ(w.clouds, c.clouds) << c.report;
        EXPECT_EQ(w.temperature, c.temperature) << c.report;
        EXPECT_EQ(w.dewPoint, c.dewPoint) << c.report;
        EXPECT_DOUBLE_EQ(w.altimeterInHg, c.altimeter) << c.report;
    }
}

// A refused load returns 0 and must change nothing, so a good report is loaded first to have
// something to lose.
TEST(HostWeather, AFileThatIsNoMetarFileLeavesTheWeatherAsItWas)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    auto load = op<host::LoadMetarFileFn>(h, host::kLoadMetarFile);
    writeFile(dir.file("good.txt"), metarFile("LFPO 171230Z 05004KT 8000 BKN010 11/09 Q1020"));
    ASSERT_EQ(load(dir.file("good.txt").c_str()), 1);
    const auto before = h.weather();
    fs::create_directory(dir.file("folder"));
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"nodate.txt", "LFPG 171230Z 24010KT 9999\r\n"},   {"noreport.txt", "2024/05/17 12:30\r\n\r\n"},
        {"nostation.txt", metarFile("171230Z 24010KT")},   {"empty.txt", ""},
        {"huge.txt", metarFile(std::string(100000, 'A'))},
    };
    for (const auto& c : cases) {
        writeFile(dir.file(c.name), c.text);
        EXPECT_EQ(load(dir.file(c.name).c_str()), 0) << c.name;
    }
    // Paths that are no ordinary file. /dev/zero never ends, so a loader that read to the end of
    // the file would hang here.
    for (const std::string& path : {dir.file("missing.txt"), dir.file("folder"), std::string("/dev/zero")})
        EXPECT_EQ(load(path.c_str()), 0) << path;
    EXPECT_EQ(load(nullptr), 0);
    // Five files from the table and three paths make eight messages; the null call adds none to
    // this count.
    EXPECT_EQ(printedLines(h, "host: METAR file").size(), 8u);
    EXPECT_EQ(h.weather().report, before.report);
    // The single line comes from the good load at the start; refused loads print no weather.
    EXPECT_EQ(printedLines(h, "weather: ").size(), 1u);
}

TEST(HostWeather, WindLayersAreKeptWholeAndPrintedWhenSet)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    host::WindLayerTable table;
    // Filled with non-zero bytes, so the zeros checked below must have been written by the call.
    std::memset(&table, 0x7F, sizeof table);
    op<host::GetWindLayersFn>(h, host::kGetWindLayers)(&table);
    // The bitwise OR is zero only if all four fields are zero.
    for (const auto& l : table.layer)
        EXPECT_EQ(l.direction | l.speed | l.gust | l.turbulence, 0);
    // Every layer and field gets its own pattern, so mixed-up layers or fields would show: layer 2
    // becomes 20, 2, 4, 102 and prints as 9000:20/2/4/102.
    for (int k = 0; k < host::kWindLayerCount; ++k)
        table.layer[k] = {10 * k, k, 2 * k, 100 + k};
    op<host::SetWindLayersFn>(h, host::kSetWindLayers)(&table);
    host::WindLayerTable back{};
    op<host::GetWindLayersFn>(h, host::kGetWindLayers)(&back);
    EXPECT_EQ(std::memcmp(&back, &table, sizeof table), 0);
    const auto lines = printedLines(h, "winds: ");
    ASSERT_EQ(lines.size(), 1u);
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(lines[0].rfind("winds: 3000:0/0/0/100 6000:10/1/2/101 9000:20/2/4/102", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" 42000:130/13/26/113 60000:140/14/28/114"), std::string::npos) << lines[0];
    // The script and a viewer read the same.
    std::string error;
    ASSERT_TRUE(h.execute("weather", error)) << error;
    EXPECT_EQ(printedLines(h, "winds: ").back(), lines[0]);
    // No METAR file was loaded, so the command reports the standard weather beside the winds that
    // were set.
    EXPECT_TRUE(printed(h, "weather: standard wind calm"));
}

TEST(HostFlightPlan, APlanFileIsHandedOutAsWaypointsAndAirports)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    auto get = op<host::GetFlightPlanFn>(h, host::kGetFlightPlan);
    auto release = op<host::ReleaseFlightPlanFn>(h, host::kReleaseFlightPlan);
    auto departure = op<host::GetDepartureAirportFn>(h, host::kGetDepartureAirport);
    auto destination = op<host::GetDestinationAirportFn>(h, host::kGetDestinationAirport);
    // Preset so that the empty string below proves the host clears the buffer even when it returns
    // 0 for want of a plan.
    char id[16] = "preset";
    EXPECT_EQ(get(), nullptr); // no plan at start
    EXPECT_EQ(departure(id, sizeof id), 0);
    EXPECT_STREQ(id, "");

    // The words airport, navaid and fix stand for kinds 1, 2 and 3, and a number such as 4 is
    // taken as it is. Speeds are in feet per second: 250 knots is about 421.9. A # starts a
    // comment after the values too.
    writeFile(dir.file("plan.txt"), "# Paris to London\n"
                                    "departure LFPG\n"
                                    "destination EGLL\n"
                                    "waypoint airport LFPG 0 392\n"
                                    "waypoint navaid ABB 421.9 29000   # 250 kt\n"
                                    "waypoint fix ETRAT 421.9 29000\n"
                                    "waypoint 4 MYPOINT 300 12000\n"
                                    "waypoint airport EGLL 0 83\n");
    std::string error;
    ASSERT_TRUE(h.execute("load-flightplan " + dir.file("plan.txt"), error)) << error;
    EXPECT_TRUE(printed(h, "flightplan: LFPG to EGLL, 5 waypoints"));
    EXPECT_EQ(departure(id, sizeof id), 1);
    EXPECT_STREQ(id, "LFPG");
    // A size of 3 leaves room for two characters and the terminator. The call still returns 1, so
    // the result does not tell the caller that the identifier was cut.
    EXPECT_EQ(destination(id, 3), 1);
    EXPECT_STREQ(id, "EG"); // cut to the buffer
    host::Waypoint* plan = get();
    std::vector<std::string> names;
    // The names are copied out while the plan is still held, since its waypoints may not be used
    // after the release below.
    for (const host::Waypoint* w = plan; w; w = w->next)
        names.push_back(std::to_string(w->kind) + " " + w->name);
    EXPECT_EQ(names, (std::vector<std::string>{"1 LFPG", "2 ABB", "3 ETRAT", "4 MYPOINT", "1 EGLL"}));
    ASSERT_NE(plan, nullptr);
    EXPECT_DOUBLE_EQ(plan->next->speed, 421.9);
    EXPECT_DOUBLE_EQ(plan->next->altitude, 29000);
    release(plan);
    EXPECT_FALSE(printed(h, "host: ReleaseFlightPlan"));
    host::Waypoint foreign{};
    release(&foreign);
    EXPECT_TRUE(printed(h, "host: ReleaseFlightPlan of a plan the host did not hand out refused"));
}

// Loading is all or nothing: an error names the file, the line and the fault, and the earlier plan
// stays in force.
TEST(HostFlightPlan, AFaultyFileNamesItsLineAndKeepsThePlan)
{
    TempDir dir;
    std::ostringstream out;
    StandInHost h(optionsIn(dir, out));
    writeFile(dir.file("good.txt"), "departure KJFK\nwaypoint airport KJFK 0 13\n");
    std::string error;
    ASSERT_TRUE(h.execute("load-flightplan " + dir.file("good.txt"), error)) << error;
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {"departure KSFO\nwaypoint vor SFO 400 10000\n", "line 2: the kind must be"},
        {"waypoint fix NAME 400\n", "line 1: waypoint takes"},
        {"waypoint fix NAME fast 1000\n", "line 1: the speed"},
        {"waypoint fix NAME 400 1e9\n", "line 1: the altitude"},
        {"waypoint fix ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 400 1000\n", "line 1: the name is longer"},
        {"\n\ncruise 300\n", "line 3: unknown line \"cruise\""},
        {"departure\n", "line 1: departure takes one airport identifier"},
    };
    for (const auto& c : cases) {
        writeFile(dir.file("bad.txt"), c.text);
        // Cleared so that a message left from the previous case cannot satisfy the checks below.
        error.clear();
        EXPECT_FALSE(h.execute("load-flightplan " + dir.file("bad.txt"), error)) << c.text;
        EXPECT_NE(error.find(std::string("bad.txt ") + c.fault), std::string::npos) << error;
        EXPECT_NE(error.find("(the plan is unchanged)"), std::string::npos) << error;
    }
    for (const std::string& file : {dir.file("missing.txt"), dir.path(), std::string("/dev/zero")})
        EXPECT_FALSE(h.execute("load-flightplan " + file, error)) << file;
    EXPECT_FALSE(h.execute("load-flightplan", error));
    const host::HostFlightPlan plan = h.flightPlan();
    // The first faulty file has a valid "departure KSFO" before its bad line. KJFK still standing
    // here shows that nothing is applied until the whole file has been accepted.
    EXPECT_EQ(plan.departure, "KJFK");
    ASSERT_EQ(plan.waypoints.size(), 1u);
    EXPECT_STREQ(plan.waypoints[0].name, "KJFK");
}

} // namespace
