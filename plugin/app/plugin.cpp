/*
 * Connects the host to the plug-in: it hands over the callbacks, passes window events to the
 * window concerned and takes the plug-in down at exit. DLLInitPrivate has to come first, because
 * DLLInit asks the host for the plug-in id with the reference number kept there. DLLInit then
 * installs the routes and creates the queue locks before it returns. From then on the host works
 * through the callback slots, and EventCallback compares event ids with the id set at the start.
 */
#include "app/plugin.h"

#include <cstring>

#include "app/idle.h"
#include "app/routes.h"
#include "atc/atc_window.h"
#include "core/host.h"
#include "core/host_thread.h"
#include "core/password.h"
#include "core/settings.h"
#include "core/windows.h"
#include "net/connect_window.h"
#include "net/session.h"
#include "peer/peer_session.h"
#include "peer/session_window.h"
#include "traffic/aircraft_choice.h"
#include "traffic/aircraft_window.h"
#include "traffic/traffic_list.h"
#include "ui/flight_plan_window.h"
#include "ui/main_window.h"
#include "weather/weather.h"

namespace {

int referenceNumber = 0;

void EmptyCallback() {}

void PurgeCallback()
{
    RemoveAllAircraft(false);
}

void KeyCallback(int key, int modifiers)
{
    // The modifiers are compared as a whole, so a further modifier bit held down means no match.
    if (key == 68 && modifiers == 3)
        OpenMainWindow();
}

void MenuCallback()
{
    HostAddMenu(0, 'MBar', 'plug', "Plugins");
    // kMainWindow comes back as the data of the 'slct' event, which is how EventCallback
    // recognises this item.
    HostAddMenuItem(0, 'MBar', 'plug', kMainWindow, "Corvane");
}

// Window events, routed by the window that owns the component.
int EventCallback(int id, Tag window, Tag component, Tag event, std::uint32_t data)
{
    CORVANE_ASSERT_HOST_THREAD();
    // The plug-in's own menu item arrives from the host's menu bar, whose
    // owner is not the plug-in.
    if (event == 'slct' && component == 'plug' && data == kMainWindow) {
        OpenMainWindow();
        return 1;
    }
    if (id != PluginId())
        return 0;
    switch (window) {
    case kMainWindow: return MainWindowEvent(component, event, data);
    case kConnectWindow: return ConnectWindowEvent(component, event, data);
    case kAircraftWindow: return AircraftWindowEvent(component, event, data);
    case kFlightPlanWindow: return FlightPlanWindowEvent(component, event, data);
    case kAtcWindow: return AtcWindowEvent(component, event, data);
    case kPeerSessionWindow: return PeerSessionWindowEvent(component, event, data);
    case kAboutBox: return AboutBoxEvent(component, event, data);
    default: return 0;
    }
}

void copyText(char (&field)[128], const char* text)
{
    // strncpy writes no terminator when the text has 127 characters or more, so the last byte is
    // set by hand.
    std::strncpy(field, text, sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

// Erases the function's type for the slot array. Callers cast to the slot's own callback type
// first, so the compiler still checks the signature before it is lost here.
template <class Fn> host::CallbackSlot slotOf(Fn fn)
{
    return reinterpret_cast<host::CallbackSlot>(fn);
}

} // namespace

int DLLInitPrivate(host::OpTable table, int number)
{
    KeepHostTable(table);
    referenceNumber = number;
    return number;
}

int DLLGetSDKVersion()
{
    return host::kSdkVersion;
}

int DLLGetReferenceNumber()
{
    return referenceNumber;
}

int DLLInit(host::PluginCallbacks* callbacks, host::PluginInfo* info)
{
    // Either pointer may be null: its part is skipped and the rest of the start-up still runs.
    if (info != nullptr) {
        copyText(info->name, "Corvane v3.2 + MESH");
        copyText(info->none, "none");
        copyText(info->author, "The Corvane developers");
        copyText(info->versionDate, "3.24 November 2005");
        copyText(info->contact, "see the project's README");
        info->magic = 321;
    }
    if (callbacks != nullptr) {
        callbacks->slot[host::kEmptyCallbackSlot] =
            slotOf(static_cast<host::EmptyCallbackFn>(&EmptyCallback));
        callbacks->slot[host::kPurgeCallbackSlot] =
            slotOf(static_cast<host::PurgeCallbackFn>(&PurgeCallback));
        callbacks->slot[host::kIdleCallbackSlot] = slotOf(static_cast<host::IdleCallbackFn>(&DLLIdle));
        callbacks->slot[host::kKeyCallbackSlot] = slotOf(static_cast<host::KeyCallbackFn>(&KeyCallback));
        callbacks->slot[host::kEventCallbackSlot] =
            slotOf(static_cast<host::EventCallbackFn>(&EventCallback));
        callbacks->slot[host::kMenuCallbackSlot] = slotOf(static_cast<host::MenuCallbackFn>(&MenuCallback));
    }
    // Recorded before the host can deliver an event, since EventCallback asserts the host's
    // thread.
    RecordHostThread();
    SetPluginId(HostGetPluginId(referenceNumber));
    InstallRoutes();
    CreateServerQueueLocks();
    return 1;
}

// The order matters: threads are stopped first, then the objects and locks they could still use
// are released.
void DLLKill()
{
    // A web fetch thread must not outlive the code it runs.
    StopWeather();
    // No connection thread may run when the queue locks go.
    if (ServerSessionExists() || SenderExists())
        CloseServerSession();
    DestroyPeerObjects();
    ReleaseServerQueueLocks();
    WipeHeldPassword(pilot().password, sizeof pilot().password);
}
