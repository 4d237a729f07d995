// The METAR rewrite, the staleness rule and the winds bands, as data.
#include <gtest/gtest.h>

#include <cstring>

#include "weather/metar_filter.h"
#include "weather/web_fetch.h"
#include "weather/winds.h"

namespace {

constexpr const char* kLfpg = "LFPG 171230Z 24010KT 9999 FEW030 BKN045 18/12 Q1013 NOSIG RMK XYZ";

// FilterMetar rewrites the String in place, so the report is copied into one first. The defaults
// match kLfpg, with 392 feet of elevation.
std::string filtered(const char* report, const char* nearest = "LFPG", float elevation = 392)
{
    String text(report);
    FilterMetar(text, nearest, elevation);
    return text.text();
}

// Cloud bases are in hundreds of feet and rise by the elevation's whole hundreds: 392 adds 3, so
// FEW030 becomes FEW033, while -11 adds nothing and -200 takes off 2. Pressure goes from
// hectopascals to hundredths of an inch, cut and not rounded: Q1000 is 29.529 inches and gives
// A2952. AUTO and everything from RMK on are dropped. A report that is nothing but "Q1013" stays
// as it is.
TEST(FilterMetar, RewritesReportsAsTheHostReadsThem)
{
    const struct {
        const char* report;
        const char* nearest;
        float elevation;
        const char* expected;
    } cases[] = {
        {kLfpg, "LFPG", 392, "LFPG 171230Z 24010KT 9999 FEW033 BKN048 18/12 A2991 NOSIG"},
        // Another station keeps its cloud bases.
        {kLfpg, "EGLL", 392, "LFPG 171230Z 24010KT 9999 FEW030 BKN045 18/12 A2991 NOSIG"},
        {"EDDM 171220Z 25008KT Q1000", "EDDM", 0, "EDDM 171220Z 25008KT A2952"},
        {"LFPO 171230Z AUTO 24010KT AUTO OVC010 Q1013", "LFPO", 292, "LFPO 171230Z 24010KT OVC012 A2991"},
        // Missing digits stay as they are: no made-up height or pressure.
        {"LFPG 171230Z FEW/// SCT020 Q////", "LFPG", 392, "LFPG 171230Z FEW/// SCT023 Q////"},
        {"LFPG 171230Z BKN00 Q101", "LFPG", 392, "LFPG 171230Z BKN00 Q101"},
        // Every occurrence of each keyword, and an airport below sea level.
        {"EHAM 171225Z FEW010 FEW020 SCT030", "EHAM", -11, "EHAM 171225Z FEW010 FEW020 SCT030"},
        {"EHAM 171225Z FEW010 FEW020 SCT030", "EHAM", -200, "EHAM 171225Z FEW008 FEW018 SCT028"},
        {"KDEN 171253Z FEW080 Q1013 RMK AO2", "KDEN", 5434, "KDEN 171253Z FEW134 A2991"},
        {"", "", 0, ""},
        {"Q1013", "", 0, "Q1013"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filtered(c.report, c.nearest, c.elevation), c.expected) << c.report;
}

// The day of the month decides, not the age: a report 15 minutes old is stale once midnight has
// passed. Text without a station and time where they belong is stale too, even if the right day
// stands further on.
TEST(FilterMetar, StaleByDayOrNoMetar)
{
    const struct {
        const char* report;
        int day;
        bool stale;
    } cases[] = {
        {kLfpg, 17, false},
        {kLfpg, 18, true},
        // 23:50 on the 17th read at 00:05 on the 18th.
        {"LFPG 172350Z 24010KT Q1013", 18, true},
        {"LFPG 010030Z 24010KT Q1013", 1, false},
        {"No METAR for LFPG 171230Z", 17, true},
        {"LFPG", 17, true},
        {"", 17, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MetarIsStale(String(c.report), c.day), c.stale) << c.report << " on " << c.day;
}

// Whatever the station holds has to stay inside the id value: "&" and "#" must not end it, and CR
// LF must not start a new header line. Bytes above 127 are encoded one by one, so \xE9 becomes
// %E9.
TEST(WebFetch, StationBecomesOneEncodedQueryValue)
{
    const struct {
        const char* station;
        const char* path;
    } cases[] = {
        {"LFPG", "/network/metar.asp?id=LFPG"},
        {"", "/network/metar.asp?id="},
        {"LF PG&x=1#y", "/network/metar.asp?id=LF%20PG%26x%3D1%23y"},
        {"A/../B?\r\nHost: x", "/network/metar.asp?id=A%2F..%2FB%3F%0D%0AHost%3A%20x"},
        {"\xE9t\xE9", "/network/metar.asp?id=%E9t%E9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MetarRequestPath(c.station), c.path) << c.station;
}

// Applies the group to a zeroed table and returns the indexes of the layers it set, known by the
// direction 270.
std::vector<int> layersSet(const WindGroup& group)
{
    host::WindLayerTable table;
    std::memset(&table, 0, sizeof table);
    // A mark that must survive, as applying a group leaves the turbulence alone.
    for (auto& layer : table.layer)
        layer.turbulence = 7;
    ApplyWindGroup(table, group);
    std::vector<int> set;
    for (int k = 0; k < host::kWindLayerCount; ++k) {
        EXPECT_EQ(table.layer[k].turbulence, 7) << "layer " << k;
        if (table.layer[k].direction == 270) {
            EXPECT_EQ(table.layer[k].speed, 35);
            EXPECT_EQ(table.layer[k].gust, 40);
            set.push_back(k);
        }
    }
    return set;
}

TEST(Winds, GroupsSetTheLayersOfTheirBands)
{
    // The edges matter here: an upper bound of 3000 reaches layer 0 and 2999 does not. A lower
    // bound of 5000 still takes in layer 0, but 6000 to 6000 sets layer 1 alone.
    const struct {
        int upper, lower;
        std::vector<int> layers;
    } cases[] = {
        {12000, 5000, {0, 1, 2, 3}},
        {70000, 45000, {13, 14}},
        {2999, 0, {}},
        {3000, 0, {0}},
        {6000, 6000, {1}},
        {60000, 60000, {14}},
        {100000, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const auto& c : cases) {
        WindGroup group;
        group.upper = c.upper;
        group.lower = c.lower;
        group.values[0] = 270;
        group.values[1] = 35;
        group.values[2] = 40;
        EXPECT_EQ(layersSet(group), c.layers) << c.upper << " to " << c.lower;
    }
}

} // namespace
