// The model table, the aircraft window and the model files chosen for
// other pilots.
#include <gmock/gmock.h>

#include <filesystem>

#include "support/traffic_fixture.h"
#include "traffic/aircraft_choice.h"
#include "traffic/remote_aircraft.h"
#include "ui/main_window.h"

namespace {

using corvane_test::TrafficHost;
using corvane_test::writeFile;
using Row = std::vector<std::string>;

// Loads small model tables from the test's data folder and checks the rows of the aircraft window,
// the entries and the choice in aircraftChoice(), and the file names and engine digits derived
// from them. A choice is made as a user would make it: run() selects a row and clicks a button,
// and the result is then read back. The last fixture leaves the table aside and replaces the list
// of model files, to follow which file an aircraft gets when its own is absent.
class ModelTable : public TrafficHost {
  protected:
    // Replaces the project's table by this text and loads it.
    void loadTable(const std::string& text)
    {
        std::filesystem::remove(data_ + "/CSL_ICAO.csv");
        writeFile(data_ + "/CSL_ICAO.csv", text);
        LoadModelTable();
    }
    std::vector<Row> rows() const { return host_->window('cvAC')->find('list')->rows; }
};

TEST_F(ModelTable, RowsAndEntriesFromTheTableLines)
{
    // Four of these lines become rows. The empty one, the one with four cells and the one of more
    // than 1100 characters are dropped, without disturbing those after them. The last two show a
    // CR LF end and no line end at all.
    loadTable("Boeing 737-800,B738, B738, B738,J\n"
              "Boeing 737-600,B736, B736, B738,J,X\n"
              "\n"
              "Short row,A, B, C\n" +
              std::string(1100, 'x') + ",L, LONG, LONG,J\n" +
              "Airbus A320,A320, A320, A319,J,A\r\n"
              "Socata TBM 700,TBM7, TBM7, TBM7,t");
    const auto window = host().window('cvAC');
    ASSERT_TRUE(window);
    const auto& list = *window->find('list');
    EXPECT_EQ(list.columns, (std::vector<host::ListColumn>{{200, "Description"},
                                                           {45, "Model"},
                                                           {45, "Type code"},
                                                           {45, "Peer model"},
                                                           {45, "Engine"},
                                                           {20, "Peers keep it"}}));
    // Blanks after the commas are gone, and a row without a sixth cell gets "A".
    EXPECT_EQ(rows(), (std::vector<Row>{{"Boeing 737-800", "B738", "B738", "B738", "J", "A"},
                                        {"Boeing 737-600", "B736", "B736", "B738", "J", "X"},
                                        {"Airbus A320", "A320", "A320", "A319", "J", "A"},
                                        {"Socata TBM 700", "TBM7", "TBM7", "TBM7", "t", "A"}}));
    const AircraftChoice& choice = aircraftChoice();
    ASSERT_EQ(choice.entryCount, 4);
    const struct {
        const char* csl;
        const char* peer;
        int active;
    } entries[] = {{"B738.cvx", "B738.cvx", 1},
                   {"B736.cvx", "B738.cvx", 0},
                   {"A320.cvx", "A319.cvx", 1},
                   {"TBM7.cvx", "TBM7.cvx", 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(choice.entries[i].cslFile, entries[i].csl) << i;
        EXPECT_STREQ(choice.entries[i].peerFile, entries[i].peer) << i;
        EXPECT_EQ(choice.entries[i].active, entries[i].active) << i;
    }
}

TEST_F(ModelTable, RowsOfUpTo1023CharactersAreLoadedWhateverTheLineEnd)
{
    const std::string cells = ",L, LONG, LONG,J";
    const struct {
        std::size_t length;
        const char* ending;
        bool loaded;
    } cases[] = {
        {1023, "\n", true},  {1023, "\r\n", true},  {1023, "", true},
        {1024, "\n", false}, {1024, "\r\n", false}, {1024, "", false},
    };
    for (const auto& c : cases) {
        // The first cell is padded so that the line without its end has exactly the wanted length:
        // `cells` has 16 characters, so 1023 needs 1007 times 'd'.
        const std::string line = std::string(c.length - cells.size(), 'd') + cells;
        const bool last = c.ending[0] == '\0';
        // An empty ending stands for the end of the file, so nothing may follow it. In the other
        // cases the "Next" row shows that reading goes on at the right line, even after one that
        // was too long.
        loadTable(line + c.ending + (last ? "" : "Next,N, NEXT, NEXT,P\n"));
        std::vector<Row> expected;
        if (c.loaded)
            expected.push_back({line.substr(0, line.size() - cells.size()), "L", "LONG", "LONG", "J", "A"});
        if (!last)
            expected.push_back({"Next", "N", "NEXT", "NEXT", "P", "A"});
        EXPECT_EQ(rows(), expected) << c.length << " " << (last ? "end of file" : c.ending);
    }
}

TEST_F(ModelTable, StopsAtFiveHundredRowsAndKeepsCellsInTheirFields)
{
    std::string text;
    // 600 rows are offered, 100 more than the table takes, so the surplus must be dropped without
    // an error.
    for (int i = 0; i < 600; ++i)
        text += "Type " + std::to_string(i) + ",M" + std::to_string(i) + ", C" + std::to_string(i) + ", C" +
                std::to_string(i) + ",P\n";
    loadTable(text);
    EXPECT_EQ(rows().size(), 500u);
    EXPECT_EQ(aircraftChoice().entryCount, 500);

    loadTable(std::string(900, 'D') + ",VERYLONGMODEL, LONGTYPECODE123456, PEERMODELNAME99999,jet\n");
    ASSERT_EQ(aircraftChoice().entryCount, 1);
    // The type code is cut to 15 characters before ".cvx" is added, so the extension survives
    // however long the cell is.
    EXPECT_STREQ(aircraftChoice().entries[0].cslFile, "LONGTYPECODE123.cvx");
    run("select cvAC list 0");
    run("click cvAC slBn");
    const AircraftChoice& choice = aircraftChoice();
    EXPECT_EQ(std::string(choice.description), std::string(900, 'D'));
    // The three short fields keep 9 characters each, while the description keeps all 900. Of "jet"
    // only the first letter is used, as a capital.
    EXPECT_STREQ(choice.modelType, "VERYLONGM");
    EXPECT_STREQ(choice.cslType, "LONGTYPEC");
    EXPECT_STREQ(choice.peerModel, "PEERMODEL");
    EXPECT_STREQ(choice.engineLetter, "J");
}

TEST_F(ModelTable, PickingARowChoosesTheAircraft)
{
    loadTable("Boeing 737-800,B738, B738, B738,J\nSocata TBM 700,TBM7, TBM7, TBM7,t\n");
    // The digit is '1' even before an aircraft has been chosen.
    EXPECT_EQ(EngineClassDigit(), '1');
    run("click cvAC slBn"); // nothing selected: nothing happens
    EXPECT_TRUE(host().isWindowOpen('cvAC'));
    EXPECT_FALSE(AircraftModelChosen());
    // Rows count from 0, so this is the second one, the TBM 700.
    run("select cvAC list 1");
    run("click cvAC shAl"); // only the Select button picks
    EXPECT_FALSE(AircraftModelChosen());
    run("click cvAC slBn");
    EXPECT_FALSE(host().isWindowOpen('cvAC'));
    const AircraftChoice& choice = aircraftChoice();
    EXPECT_STREQ(choice.cslType, "TBM7");
    // The table has a small "t"; the choice holds the capital, which leads to the digit '3'.
    EXPECT_STREQ(choice.engineLetter, "T");
    EXPECT_EQ(EngineClassDigit(), '3');
}

TEST_F(ModelTable, EngineClassDigits)
{
    const struct {
        const char* letter;
        char digit;
    } cases[] = {{"P", '0'}, {"p", '0'}, {"J", '1'}, {"T", '3'}, {"G", '2'}, {"X", '1'}, {"", '1'}};
    // Small letters count like capitals, and an unknown or empty letter gives '1', the digit of
    // "J". The row with the empty last cell must therefore load as well.
    for (const auto& c : cases) {
        loadTable(std::string("Type,M, C, C,") + c.letter + "\n");
        run("select cvAC list 0");
        run("click cvAC slBn");
        EXPECT_EQ(EngineClassDigit(), c.digit) << c.letter;
        // Picking a row has closed the window, so it is opened again for the next letter.
        ASSERT_TRUE(OpenPluginWindow('cvAC', "cvAcft.WIN"));
    }
}

TEST_F(ModelTable, MapPeerModelUsesTheCslModelOfInactiveRows)
{
    // Only the second row is inactive, so only its peer model is mapped back: "B73X.cvx" becomes
    // "B736.cvx". A319 is also a peer model, but of an active row, and stays as it is.
    loadTable("Boeing 737-800,B738, B738, B738,J\n"
              "Boeing 737-600,B736, B736, B73X,J,X\n"
              "Airbus A320,A320, A320, A319,J,A\n");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"B73X.cvx", "B736.cvx"},
                 {"A319.cvx", "A319.cvx"},
                 {"B738.cvx", "B738.cvx"},
                 {"NONE.cvx", "NONE.cvx"}};
    for (const auto& c : cases) {
        char name[20];
        // MapPeerModel() writes its result over the name it is given, so the text is first copied
        // into an array that may be changed.
        std::snprintf(name, sizeof name, "%s", c.in);
        MapPeerModel(name, sizeof name);
        EXPECT_STREQ(name, c.out) << c.in;
    }
}

TEST_F(ModelTable, ProjectTableLoadsWithEveryModelFilePresent)
{
    LoadModelTable();
    const AircraftChoice& choice = aircraftChoice();
    // Without this lower bound a table that failed to load would pass, as the loop would have
    // nothing to check.
    ASSERT_GT(choice.entryCount, 50);
    // Each model must exist twice, under its plain name and with "_" before it, for own and peer
    // files alike.
    for (int i = 0; i < choice.entryCount; ++i)
        for (const char* file : {choice.entries[i].cslFile, choice.entries[i].peerFile})
            for (const std::string prefix : {"", "_"})
                EXPECT_TRUE(std::filesystem::exists(data_ + "/cvdat/" + prefix + file)) << prefix + file;
    // The fallback files must exist too, for each of the four engine digits and both values of
    // `low`.
    for (char engine : {'0', '1', '2', '3'})
        for (bool low : {false, true})
            EXPECT_TRUE(std::filesystem::exists(data_ + "/cvdat/" + EngineClassDefaultModel(engine, low)));
}

TEST(ModelNames, OnlyPlainNamesAreSafe)
{
    for (const char* name : {"B738", "B738.cvx", "_def_jet_acft.cvx", "B738~X", "A-10", "C172"})
        EXPECT_TRUE(IsSafeModelName(name)) << name;
    // A single dot is accepted, as in "B738.cvx", but two in a row are refused wherever they
    // stand. Separators, a colon, a blank, bytes outside ASCII and the empty name are refused as
    // well.
    for (const char* name : {"", "..", "../x", "a/b", "a\\b", "..cvx", "x..", "C:x", "a b", "\xc3\xa9"})
        EXPECT_FALSE(IsSafeModelName(name)) << name;
}

// Model folders without the B738 model.
class MissingModel : public TrafficHost {
  protected:
    const std::vector<std::string>* models() const override
    {
        // Static, because the caller gets a pointer that must stay valid after the return. B738 is
        // present only with the "_" prefix, so the same type is found or missed depending on the
        // low setting.
        static const std::vector<std::string> files{"C172.cvx", "_C172.cvx", "_B738.cvx", "def_jet_acft.cvx",
                                                    "_def_jet_acft.cvx"};
        return &files;
    }
    // A fresh server pilot in place of the last one.
    RemoteAircraft& reportedAircraft()
    {
        // The assignment destroys the last aircraft before the new one is created on the next
        // line, so that one object at most is shown at a time.
        aircraft_ = std::make_unique<RemoteAircraft>();
        // Latitude and longitude are given in seconds of arc: 48 degrees are 48 * 3600 = 172800.
        aircraft_->CreateReportedAircraft("XYZ789", {48.0 * 3600, 2.0 * 3600, 3000}, {});
        return *aircraft_;
    }
    std::unique_ptr<RemoteAircraft> aircraft_;
};

TEST_F(MissingModel, CandidatesInOrder)
{
    // "B738~X" looks for the B738 file but keeps its full name in the label. With low 0 that file
    // is missing and the jet default is used; with low 1 "_B738.cvx" is found. ZZZZ has no file,
    // so its engine decides: '1' gives the jet default and '7', which is no known class, gives
    // C172.
    const struct {
        int low;
        const char* type;
        char engine;
        bool own;
        const char* model;
        const char* label;
    } cases[] = {
        {0, "B738~X", 'J', false, "cvdat/def_jet_acft.cvx", "XYZ789"},
        {0, "B738~X", '1', false, "cvdat/def_jet_acft.cvx", "XYZ789"},
        {1, "B738~X", '1', true, "cvdat\\_B738.cvx", "XYZ789 - B738~X"},
        {1, "ZZZZ", '1', false, "cvdat/_def_jet_acft.cvx", "XYZ789"},
        {0, "ZZZZ", '7', false, "cvdat\\C172.cvx", "XYZ789"},
        {0, "C172", '7', true, "cvdat\\C172.cvx", "XYZ789 - C172"},
    };
    for (const auto& c : cases) {
        host().setComponentCheck('cvMN', 'lAIr', c.low);
        RemoteAircraft& a = reportedAircraft();
        // The result is true only when a file of the aircraft's own type was found, and only then
        // does the label name the type.
        EXPECT_EQ(a.ChangeModel(c.type, c.engine), c.own) << c.type << " " << c.engine;
        ASSERT_EQ(objects().size(), 1u) << c.type;
        EXPECT_EQ(objects()[0].modelFile, c.model) << c.type << " " << c.engine << " low " << c.low;
        EXPECT_EQ(objects()[0].label, c.label) << c.type << " " << c.engine;
    }
    // Shows that the type's own file was asked for and not skipped in favour of a default.
    EXPECT_THAT(host().objectRequests(), testing::Contains("cvdat/ZZZZ.cvx"));
}

} // namespace
