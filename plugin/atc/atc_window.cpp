/*
 * Shows the listed stations in two columns and lets the pilot pick one. A change reported through
 * MarkAtcWindowStale goes to the installed hook, and RefillOpenAtcWindow rebuilds the rows later.
 * A pick leads from the row's text back to the station, so column 0 must hold the callsign as
 * listed.
 */
#include "atc/atc_window.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "atc/atc_list.h"
#include "atc/voice_switch.h"
#include "core/windows.h"

namespace {

constexpr Tag kStationList = 'atcL';
constexpr int kColumnWidth = 100;
constexpr int kCellBuffer = 128;

void (*atcWindowStaleHook)() = nullptr;

// Each ending has four characters, the length IsControllerCallsign cuts off; one of another length
// would not match.
const char* const kControllerSuffixes[] = {"_APP", "_DEP", "_TWR", "_GND", "_FSS", "_CTR",
                                           "_OCE", "_CLC", "_CON", "_FIR", "_CTA"};

void pickSelectedStation()
{
    const int row = HostGetListSelection(kAtcWindow, kStationList, 0);
    // Without a selection the window stays open.
    if (row == -1)
        return;
    char callsign[kCellBuffer] = "";
    // The callsign is read back from the cell because a row number is not a list index: hidden
    // stations take no row.
    HostGetListCell(kAtcWindow, kStationList, row, 0, callsign, kCellBuffer);
    SwitchToStation(FindAtcStationByCallsign(callsign), true);
    HostCloseWindow(kAtcWindow);
}

} // namespace

// Blanks and case are ignored: "lon_ twr" becomes "LON_TWR" and matches by "_TWR". The callsign
// must not be null.
bool IsControllerCallsign(const char* callsign)
{
    std::string squeezed;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (const char* c = callsign; *c != '\0'; ++c)
        if (*c != ' ')
            squeezed += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (squeezed.size() < 4)
        return false;
    const std::string ending = squeezed.substr(squeezed.size() - 4);
    for (const char* suffix : kControllerSuffixes)
        if (ending == suffix)
            return true;
    return false;
}

void FillAtcWindow()
{
    HostClearListColumns(kAtcWindow, kStationList);
    HostClearListRows(kAtcWindow, kStationList);
    HostAddListColumn(kAtcWindow, kStationList, kColumnWidth, "ATC Position");
    HostAddListColumn(kAtcWindow, kStationList, kColumnWidth, "ATC Frequency");
    const AtcList& list = atcList();
    // Counts shown stations only: if entries 0 and 2 pass the filter, they take rows 0 and 1.
    int row = 0;
    for (int i = 0; i < list.count(); ++i) {
        const AtcStation* station = list.at(i);
        if (HostGetCheckState(kAtcWindow, 'full') == 0 && !IsControllerCallsign(station->callsign))
            continue;
        char frequency[32];
        std::snprintf(frequency, sizeof frequency, "%.3f", static_cast<double>(station->frequency));
        HostAddListRow(kAtcWindow, kStationList, kListRowHeight);
        HostSetListCell(kAtcWindow, kStationList, row, 0, station->callsign);
        HostSetListCell(kAtcWindow, kStationList, row, 1, frequency);
        ++row;
    }
}

void MarkAtcWindowStale()
{
    // Until a hook is installed, a change is simply not reported.
    if (atcWindowStaleHook != nullptr)
        atcWindowStaleHook();
}

void SetAtcWindowStaleHook(void (*hook)())
{
    atcWindowStaleHook = hook;
}

void RefillOpenAtcWindow()
{
    if (HostIsWindowOpen(kAtcWindow))
        FillAtcWindow();
}

int AtcWindowEvent(Tag component, Tag event, std::uint32_t)
{
    // Turning a check box on or off changes which stations pass the 'full' filter, so the list is
    // rebuilt at once.
    if (event == 'chek' || event == 'uchk') {
        FillAtcWindow();
        return 1;
    }
    if (event != 'actn')
        return 0;
    switch (component) {
    case 'okBn': HostCloseWindow(kAtcWindow); return 1;
    case 'slBn': pickSelectedStation(); return 1;
    default: return 0;
    }
}
