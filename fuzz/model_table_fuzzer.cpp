// The model table: the input is written as CSL_ICAO.csv, loaded into the
// aircraft window, and its first rows are picked one after the other with
// the Select button; each picked row's model is then given to a peer.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fuzz_host.h"
#include "require.h"
#include "traffic/aircraft_choice.h"
#include "ui/main_window.h"

namespace {

constexpr int kRowsPicked = 8;

bool terminated(const char* buffer, std::size_t size)
{
    return std::memchr(buffer, '\0', size) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    host::StandInHost& host = corvane_fuzz::FuzzHost();
    const std::string table = corvane_fuzz::FuzzDataDir() + "/CSL_ICAO.csv";
    // The data folder starts as links to the project's files: the link goes,
    // the project's table stays untouched.
    std::filesystem::remove(table);
    {
        std::ofstream out(table, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    if (!host.isWindowOpen('cvAC'))
        require(OpenPluginWindow('cvAC', "cvAcft.WIN"), "aircraft window opens");
    LoadModelTable();
    const AircraftChoice& choice = aircraftChoice();
    require(choice.entryCount >= 0 && choice.entryCount <= AircraftChoice::kMaxEntries, "entry count");
    for (int i = 0; i < choice.entryCount; ++i) {
        require(terminated(choice.entries[i].cslFile, sizeof choice.entries[i].cslFile), "csl file");
        require(terminated(choice.entries[i].peerFile, sizeof choice.entries[i].peerFile), "peer file");
    }

    const int rows = choice.entryCount < kRowsPicked ? choice.entryCount : kRowsPicked;
    for (int row = 0; row < rows; ++row) {
        if (!host.isWindowOpen('cvAC')) {
            require(OpenPluginWindow('cvAC', "cvAcft.WIN"), "aircraft window opens again");
            LoadModelTable();
        }
        host.selectListRow('cvAC', 'list', row);
        host.sendEvent('cvAC', 'slBn', 'actn', 0);
        require(terminated(choice.cslType, sizeof choice.cslType), "type code");
        require(terminated(choice.engineLetter, sizeof choice.engineLetter), "engine letter");
        EngineClassDigit();
        char peer[20];
        std::snprintf(peer, sizeof peer, "%s", choice.entries[row].peerFile);
        MapPeerModel(peer, static_cast<int>(sizeof peer));
        require(terminated(peer, sizeof peer), "mapped peer model");
    }

    aircraftChoice() = AircraftChoice();
    corvane_fuzz::ForgetRecordedOutput();
    return 0;
}
