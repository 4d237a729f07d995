#include "traffic/aircraft_choice.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/windows.h"
#include "net/fields.h"
#include "traffic/remote_aircraft.h"

namespace {

constexpr Tag kList = kAircraftList;
constexpr int kLineBufferSize = 1024;
constexpr int kModelFields = 5;
// Type codes name their model file by at most this many characters.

const char* const kTableFile = "CSL_ICAO.csv";

struct Column {
    const char* title;
    int width;
};
// The table's columns "Csl", "P2P" and "Activ" under names a pilot reads.
constexpr Column kColumns[] = {{"Description", 200}, {"Model", 45},  {"Type code", 45},
                               {"Peer model", 45},   {"Engine", 45}, {"Peers keep it", 20}};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// True when the file is at a line end (LF or CR LF) or at its end; what it
// reads is consumed, as the caller skips the rest of a longer line anyway.
bool atLineEnd(std::FILE* file)
{
    int c = std::fgetc(file);
    if (c == '\r')
        c = std::fgetc(file);
    return c == '\n' || c == EOF;
}

// Reads one line of at most kLineBufferSize - 1 characters without its line
// end. A longer line is read to its end and reported as too long.
enum class Line { Ok, TooLong, End };
Line readLine(std::FILE* file, char (&buffer)[kLineBufferSize])
{
    if (std::fgets(buffer, sizeof buffer, file) == nullptr)
        return Line::End;
    std::size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[--length] = '\0';
    } else if (!atLineEnd(file)) {
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
        return Line::TooLong;
    }
    // Tables saved with CR LF line ends read the same.
    if (length > 0 && buffer[length - 1] == '\r')
        buffer[--length] = '\0';
    return Line::Ok;
}

// Copies at most size - 1 characters, always terminated.
void copyCut(char* to, int size, const char* from)
{
    std::snprintf(to, static_cast<std::size_t>(size), "%s", from);
}

// A cell's value without its first character.
String withoutFirst(const String& cell)
{
    return cell.mid(1, cell.length());
}

// "Csl" or "P2P" value + ".cvx", the value cut so that the extension fits.
void fileNameOf(char (&to)[20], const String& value)
{
    constexpr int kValueRoom = static_cast<int>(sizeof to) - 1 - 4;
    std::snprintf(to, sizeof to, "%.*s.cvx", kValueRoom, value.text());
}

} // namespace

bool AircraftModelChosen()
{
    return aircraftChoice().cslType[0] != '\0';
}

void SetPeerChoicePending()
{
    aircraftChoice().peerChoicePending = 1;
}

void LoadModelTable()
{
    AircraftChoice& choice = aircraftChoice();
    choice.entryCount = 0;
    HostClearListColumns(kAircraftWindow, kList);
    HostClearListRows(kAircraftWindow, kList);
    for (const Column& column : kColumns)
        HostAddListColumn(kAircraftWindow, kList, column.width, column.title);

    File file(std::fopen(kTableFile, "r"));
    if (!file)
        return;
    char line[kLineBufferSize];
    Line status;
    while (choice.entryCount < AircraftChoice::kMaxEntries &&
           (status = readLine(file.get(), line)) != Line::End) {
        if (status == Line::TooLong || line[0] == '\0')
            continue;
        String cells[kModelFields + 1];
        int cellCount = 0;
        Fields fields(line, ',');
        while (fields.hasMore() && cellCount <= kModelFields)
            cells[cellCount++] = fields.next();
        if (cellCount < kModelFields)
            continue;
        const String csl = withoutFirst(cells[2]);
        const String peer = withoutFirst(cells[3]);
        const bool differ = std::strcmp(csl.text(), peer.text()) != 0;
        const String activ = differ && cellCount > kModelFields ? cells[5] : String("A");
        const String shown[] = {cells[0], cells[1], csl, peer, cells[4], activ};

        const int row = choice.entryCount;
        HostAddListRow(kAircraftWindow, kList, kListRowHeight);
        for (int column = 0; column <= kModelFields; ++column)
            HostSetListCell(kAircraftWindow, kList, row, column, shown[column].text());

        ModelEntry& entry = choice.entries[row];
        fileNameOf(entry.cslFile, csl);
        fileNameOf(entry.peerFile, peer);
        entry.active = std::strcmp(activ.text(), "A") == 0 ? 1 : 0;
        ++choice.entryCount;
    }
}

char EngineClassDigit()
{
    switch (aircraftChoice().engineLetter[0]) {
    case 'P': return '0';
    case 'T': return '3';
    // The table's glider rows; the class exists for the other pilots' defaults.
    case 'G': return '2';
    default: return '1';
    }
}

void MapPeerModel(char* name, int size)
{
    if (name == nullptr || size <= 0)
        return;
    const AircraftChoice& choice = aircraftChoice();
    for (int i = 0; i < choice.entryCount; ++i) {
        const ModelEntry& entry = choice.entries[i];
        if (std::strcmp(entry.peerFile, name) != 0)
            continue;
        if (std::strcmp(entry.cslFile, entry.peerFile) != 0 && entry.active == 0)
            copyCut(name, size, entry.cslFile);
        return;
    }
}

bool IsSafeModelName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || std::strstr(name, "..") != nullptr)
        return false;
    for (const char* c = name; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (!(std::isalnum(u) && u < 0x80) && *c != '_' && *c != '-' && *c != '~' && *c != '.')
            return false;
    }
    return true;
}

const char* EngineClassDefaultModel(char engineClass, bool lowResolution)
{
    // The engine letters of the table name the same classes as the digits.
    switch (engineClass) {
    case '0':
    case 'P': return lowResolution ? "_def_piston_acft.cvx" : "def_piston_acft.cvx";
    case '1':
    case 'J': return lowResolution ? "_def_jet_acft.cvx" : "def_jet_acft.cvx";
    case '2':
    case 'G': return lowResolution ? "_def_plannor_acft.cvx" : "def_plannor_acft.cvx";
    case '3':
    case 'T': return lowResolution ? "_def_turbin_acft.cvx" : "def_turbin_acft.cvx";
    default: return nullptr;
    }
}

bool LowResolutionModels()
{
    return HostGetCheckState(kMainWindow, 'lAIr') != 0;
}

host::ObjectRecord* CreateFolderModel(const std::string& file, bool lowResolution)
{
    if (!IsSafeModelName(file.c_str()))
        return nullptr;
    host::ObjectRecord* object = nullptr;
    if (lowResolution)
        object = HostCreateObject((kModelFolderBackslash + std::string("_") + file).c_str());
    if (object == nullptr)
        object = HostCreateObject((kModelFolderBackslash + file).c_str());
    return object;
}
