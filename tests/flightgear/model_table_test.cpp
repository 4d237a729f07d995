// The table of FlightGear models: lookups by the plug-in's model files and
// by ICAO types, the fallback, broken rows, and the project's own table
// against the plug-in's models and FlightGear's data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/flightgear/model_table.h"
#include "support/temp_dir.h"

namespace corvane_test {
namespace {

using host::flightgear::ModelTable;

// Small tables written in the tests, and then the project's own, go through ModelTable::parse,
// which gives back a table and names the rows it could not use in the caller's fault list. The
// tests check both results, since a row that is dropped must also be told. The last test needs
// FlightGear's data below this folder only for its second half.
constexpr const char* kFlightGearData = "/usr/share/games/flightgear";

TEST(FlightGearModels, NamesFindTheirModelsAndOthersTheFallback)
{
    std::vector<std::string> faults;
    // The comment, the blank line, the blanks around a path and the carriage return before a line
    // end are no faults, and none of them ends up in a stored path.
    const ModelTable table = ModelTable::parse("# comment\n\n*,AI/Aircraft/c172/c-fgfs.xml\n"
                                               "B738, AI/Aircraft/738/738-default.xml \r\n"
                                               "def_jet_acft,AI/Aircraft/A320/A320-default.xml\n",
                                               faults);
    EXPECT_TRUE(faults.empty());
    // A name loses its folder, a leading underscore and its extension, and case does not count:
    // "cvdat/_B738.cvx" is looked up as B738. The underscores inside def_jet_acft stay. ZZZZ and
    // the empty name have no row and take the "*" one.
    const struct {
        const char* name;
        const char* model;
    } cases[] = {
        {"cvdat\\B738.cvx", "AI/Aircraft/738/738-default.xml"},
        {"cvdat/_B738.cvx", "AI/Aircraft/738/738-default.xml"},
        {"b738", "AI/Aircraft/738/738-default.xml"},
        {"cvdat\\def_jet_acft.cvx", "AI/Aircraft/A320/A320-default.xml"},
        {"cvdat\\ZZZZ.cvx", "AI/Aircraft/c172/c-fgfs.xml"},
        {"", "AI/Aircraft/c172/c-fgfs.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.modelFor(c.name), c.model) << c.name;
    // A table without a "*" row still answers, with the built-in last resort.
    EXPECT_EQ(ModelTable::parse("B738,AI/x.xml\n", faults).modelFor("A320"), ModelTable::kLastResort);
}

TEST(FlightGearModels, BrokenRowsAreToldAndPassedOver)
{
    std::vector<std::string> faults;
    // In order: no comma, an empty name, an absolute path, a path that climbs out with "..", and a
    // blank inside a path. Only the C172 row is left, hence the size of 1.
    const ModelTable table = ModelTable::parse("B738\n,AI/x.xml\nA320,/etc/passwd\nA321,../../x.xml\n"
                                               "A319,AI/a b.xml\nC172,AI/Aircraft/c172/c-fgfs.xml\n",
                                               faults);
    EXPECT_EQ(faults, (std::vector<std::string>{
                          "line 1 is not NAME,MODEL PATH below the data folder",
                          "line 2 is not NAME,MODEL PATH below the data folder",
                          "line 3 is not NAME,MODEL PATH below the data folder",
                          "line 4 is not NAME,MODEL PATH below the data folder",
                          "line 5 is not NAME,MODEL PATH below the data folder",
                      }));
    EXPECT_EQ(table.size(), 1u);
}

TEST(FlightGearModels, EveryModelOfThePluginHasARowAndEveryRowIsInFlightGearsData)
{
    std::vector<std::string> faults;
    const ModelTable table =
        ModelTable::parse(readFile(std::string(CORVANE_TEST_DATA) + "/flightgear_models.csv"), faults);
    EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
    // modelFor() would hide a missing row behind the fallback, so has() is asked, with the file
    // name as it stands on disk.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(CORVANE_TEST_DATA) + "/cvdat")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(table.has(name)) << name << " has no row";
    }
    // The skip comes after the row checks, so those count on machines without FlightGear too.
    if (!std::filesystem::is_directory(std::string(kFlightGearData) + "/AI/Aircraft"))
        GTEST_SKIP() << "FlightGear's data is not installed (./scripts/setup.sh --flightgear)";
    for (const std::string& path : table.paths())
        EXPECT_TRUE(std::filesystem::is_regular_file(std::string(kFlightGearData) + "/" + path)) << path;
}

} // namespace
} // namespace corvane_test
