// The aircraft window 'cvAC': the pilot picks a row of the model table.
#include "traffic/aircraft_window.h"

#include <cctype>

#include "core/windows.h"
#include "traffic/aircraft_choice.h"
#include "traffic/traffic_hooks.h"

namespace {

constexpr Tag kList = kAircraftList;
constexpr Tag kSelectButton = 'slBn';

} // namespace

// The cells go straight into the shared choice record, so both hooks find the new row there when
// they run. Other components and an empty selection (row -1) leave the record and the window as
// they are.
void PickAircraft(Tag component)
{
    if (component != kSelectButton)
        return;
    const int row = HostGetListSelection(kAircraftWindow, kList, 0);
    if (row == -1)
        return;
    AircraftChoice& choice = aircraftChoice();
    HostGetListCell(kAircraftWindow, kList, row, 0, choice.description,
                    static_cast<int>(sizeof choice.description));
    HostGetListCell(kAircraftWindow, kList, row, 1, choice.modelType,
                    static_cast<int>(sizeof choice.modelType));
    HostGetListCell(kAircraftWindow, kList, row, 2, choice.cslType, static_cast<int>(sizeof choice.cslType));
    HostGetListCell(kAircraftWindow, kList, row, 3, choice.peerModel,
                    static_cast<int>(sizeof choice.peerModel));
    HostGetListCell(kAircraftWindow, kList, row, 4, choice.engineLetter,
                    static_cast<int>(sizeof choice.engineLetter));
    // The cast keeps toupper defined for characters above 127; an empty cell stays empty, since
    // toupper(0) is 0.
    choice.engineLetter[0] =
        static_cast<char>(std::toupper(static_cast<unsigned char>(choice.engineLetter[0])));
    const TrafficHooks& hooks = trafficHooks();
    if (hooks.aircraftPicked != nullptr)
        hooks.aircraftPicked();
    HostCloseWindow(kAircraftWindow);
    // Without a session the request stays pending for a later pick. It is cleared before the hook
    // runs, so a new request made inside the hook is kept.
    if (choice.peerChoicePending && g_pDPlaySession != nullptr) {
        choice.peerChoicePending = 0;
        if (hooks.peerModelPicked != nullptr)
            hooks.peerModelPicked();
    }
}

int AircraftWindowEvent(Tag component, Tag event, std::uint32_t)
{
    switch (event) {
    case 'actn': PickAircraft(component); break;
    // Both events load the table again, which refills the list and the entries.
    case 'chek':
    case 'uchk': LoadModelTable(); break;
    default: break;
    }
    return 0;
}
