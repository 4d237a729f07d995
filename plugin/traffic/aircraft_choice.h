// The model table "CSL_ICAO.csv", the pilot's picked model and the choice
// of model files for other pilots.
#pragma once

#include "core/globals.h"

#include <cstdint>
#include <string>

#include "core/host.h"

// The aircraft window's list of the model table's rows.
constexpr Tag kAircraftList = 'list';

// One row of the model table.
struct ModelEntry {
    char cslFile[20];  // "Csl" value + ".cvx"
    char peerFile[20]; // "P2P" value + ".cvx"
    int active;        // 1 when the row's "P2P" model is used unchanged for peers
};

struct AircraftChoice {
    static constexpr int kMaxEntries = 500;

    char description[1024] = "";
    char cslType[10] = ""; // the type code told to other pilots; empty until a row is picked
    char modelType[10] = "C172.cvx";
    char engineLetter[2] = "";
    char peerModel[10] = "";
    int peerChoicePending = 0;
    int entryCount = 0;
    ModelEntry entries[kMaxEntries] = {};
};

// True once the pilot has picked a model in the aircraft window.
bool AircraftModelChosen();
// Fills the aircraft window's list and the entries from "CSL_ICAO.csv" in
// the host's current folder. Rows with fewer than five fields or longer
// than 1023 characters are skipped; at most kMaxEntries rows are loaded.
void LoadModelTable();
void SetPeerChoicePending();

// The engine class digit of the picked row for the "PI" reply: '0' piston,
// '1' jet (also when nothing is picked), '2' glider, '3' turboprop.
char EngineClassDigit();
// Turns a peer's model file name (a buffer of `size` bytes) into the csl
// file name of its row when that row is not active for peers.
void MapPeerModel(char* name, int size);

// True for a model name that may become part of a model file path: letters,
// digits and _ - ~ . only, no "..", not empty. Names from other pilots are
// checked with this before they reach the host.
bool IsSafeModelName(const char* name);

// Default model files of the engine classes '0' to '3'; null for any other.
const char* EngineClassDefaultModel(char engineClass, bool lowResolution);

// The main window's choice of low-resolution models for other pilots, read
// afresh each time a model is chosen.
bool LowResolutionModels();
// Creates the model `file` of the model folder, its low-resolution variant
// "_" + file first when `lowResolution`; null when neither exists or the
// name is not a safe model name.
host::ObjectRecord* CreateFolderModel(const std::string& file, bool lowResolution);

// The model folder as the host resolves it, with both separators in use.
constexpr const char* kModelFolderBackslash = "cvdat\\";
constexpr const char* kModelFolderSlash = "cvdat/";
