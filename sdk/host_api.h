// The host interface: the only code that the plug-in and the host share.
//
// The host hands the plug-in a table of kHostOpCount operation pointers.
// Each operation sits at a fixed slot; slot numbers are part of the
// interface: never renumber, only add. The plug-in calls them through the
// Host... wrappers of plugin/core/host.h, the host fills the table from its
// own functions, and the compiler checks both against the signatures here.
//
// Conventions of every operation:
//  - tags are four-character codes in 32-bit integers, written as character
//    constants ('cvMN'); windows are addressed by tag, components by window
//    tag + component tag;
//  - texts passed in are copied by the host if it keeps them; texts handed
//    back are written into the caller's buffer, never beyond the given size,
//    always NUL-terminated;
//  - operations are synchronous and may be called from any thread.
//
// This is a 64-bit build of an interface that was 32-bit: byte offsets that
// held 4-byte pointers become pointer slots (see PluginCallbacks). Records
// without pointers keep their byte layout exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

using Tag = std::uint32_t;

// The plug-in interface version this header describes.
constexpr int kSdkVersion = 200;

// ---------------------------------------------------------------------------
// Records

// An opaque object reference, compared word by word.
struct ObjectRef {
    std::uint32_t word[3];
};
static_assert(sizeof(ObjectRef) == 12);

inline bool operator==(const ObjectRef& a, const ObjectRef& b)
{
    return a.word[0] == b.word[0] && a.word[1] == b.word[1] && a.word[2] == b.word[2];
}
inline bool operator!=(const ObjectRef& a, const ObjectRef& b)
{
    return !(a == b);
}

// Latitude and longitude in arc-seconds (longitude 0 to 360 * 3600, east
// positive), altitude in feet.
struct Position {
    double lat, lon, alt;
};

// Three doubles. Orientation is (pitch, heading, bank) in radians; world
// velocity is (east, up, north) in feet per second.
struct Vector3 {
    double x, y, z;
};

// The host's object record, owned by the host. On the 32-bit host this was
// an opaque block holding pointers; here the fields the plug-in uses are
// named: `ref` is the reference every object operation takes.
struct ObjectRecord {
    ObjectRef ref;
    char modelFile[256];
};

// Speed record of Get/SetObjectSpeed: the first float is feet per second.
struct SpeedRecord {
    float value[3];
};

// The 72-byte message record of SendMessage (a query to a simulated
// system). Zero it before a new lookup; the host fills `receiver` when it
// finds the system, and the caller may reuse the record from then on.
struct Message {
    Tag id;    // byte 0: 'getd'
    Tag group; // byte 4: 'kt76', 'xpdr'
    Tag type;  // byte 8: ' int' or 'real'
    std::uint32_t pad0[2];
    std::uint32_t receiver; // byte 20: 0 until found, then the system's handle
    union {
        std::int32_t intValue; // byte 24
        double realValue;      // byte 24
    };
    std::uint32_t pad1[6];
    Tag dataTag; // byte 56: 'mode', 'rply'
    std::uint32_t pad2[3];
};
static_assert(sizeof(Message) == 72);
static_assert(offsetof(Message, group) == 4);
static_assert(offsetof(Message, type) == 8);
static_assert(offsetof(Message, receiver) == 20);
static_assert(offsetof(Message, intValue) == 24);
static_assert(offsetof(Message, dataTag) == 56);

// A library the host loaded for the plug-in (LoadLibrary); opaque.
struct Library;

// The callback record, owned by the host. Each slot holds one function
// pointer; the callback at byte offset N of the 32-bit record sits in slot
// N / 4. The plug-in writes six slots and leaves every other one alone.
using CallbackSlot = void (*)();
constexpr int kCallbackSlotCount = 64;
struct PluginCallbacks {
    CallbackSlot slot[kCallbackSlotCount];
};
enum CallbackSlotIndex : int {
    kEmptyCallbackSlot = 0,  // void ()
    kPurgeCallbackSlot = 1,  // void ()
    kIdleCallbackSlot = 6,   // void (float frameSeconds)
    kKeyCallbackSlot = 17,   // void (int key, int modifiers)
    kEventCallbackSlot = 46, // int (int id, Tag window, Tag component, Tag event, std::uint32_t data)
    kMenuCallbackSlot = 51,  // void ()
};
using EmptyCallbackFn = void (*)();
using PurgeCallbackFn = void (*)();
using IdleCallbackFn = void (*)(float frameSeconds);
using KeyCallbackFn = void (*)(int key, int modifiers);
using EventCallbackFn = int (*)(int id, Tag window, Tag component, Tag event, std::uint32_t data);
using MenuCallbackFn = void (*)();

// The plug-in information record, owned by the host; byte layout exact.
struct PluginInfo {
    char name[128];        // byte 0
    char none[128];        // byte 128
    char author[128];      // byte 256
    char versionDate[128]; // byte 384
    char contact[128];     // byte 512
    std::int32_t magic;    // byte 640: 321
};
static_assert(offsetof(PluginInfo, magic) == 640);
static_assert(sizeof(PluginInfo) == 644);

// ---------------------------------------------------------------------------
// The operation table

constexpr int kHostOpCount = 547;
using OpTable = void* const*;

// X(slot, Name, result, (parameters)). The wrapper is called Host<Name>.
//
// Items (SelectPopupItem): a value below 0x20202020 is an item index, any
// other value is an item tag.
#define CORVANE_HOST_OPS(X)                                                                                  \
    /* Identity */                                                                                           \
    X(1, GetPluginId, int, (int referenceNumber))                                                            \
    /* Windows: CreateWindow returns 1 when the window was created */                                        \
    X(2, CreateWindow, int, (host::Tag window, const char* file, int owner))                                 \
    X(3, CloseWindow, void, (host::Tag window))                                                              \
    X(4, IsWindowOpen, int, (host::Tag window))                                                              \
    X(5, RaiseWindow, void, (host::Tag window))                                                              \
    X(6, MinimizeWindow, void, (host::Tag window))                                                           \
    X(7, FocusComponent, void, (host::Tag window, host::Tag component))                                      \
    X(8, RefreshComponent, void, (host::Tag window, host::Tag component))                                    \
    /* Components */                                                                                         \
    X(20, SetButtonText, void, (host::Tag window, host::Tag component, const char* text))                    \
    X(21, GetCheckState, int, (host::Tag window, host::Tag component))                                       \
    X(22, SetCheckState, void, (host::Tag window, host::Tag component, int state))                           \
    X(23, GetButtonState, int, (host::Tag window, host::Tag component))                                      \
    X(24, SetButtonState, void, (host::Tag window, host::Tag component, int state))                          \
    X(25, SetPopupItem, void, (host::Tag window, host::Tag component, int index, const char* text))          \
    X(26, ClearPopup, void, (host::Tag window, host::Tag component))                                         \
    X(27, SelectPopupItem, void, (host::Tag window, host::Tag component, std::uint32_t item))                \
    /* GetPopupSelection: copies the chosen item's text, returns its index (-1: none) */                     \
    X(28, GetPopupSelection, int, (host::Tag window, host::Tag component, char* buffer, int size))           \
    X(29, GetLabelText, void, (host::Tag window, host::Tag component, char* buffer, int size))               \
    X(30, SetLabelText, void, (host::Tag window, host::Tag component, const char* text))                     \
    X(31, SetPasswordMode, void, (host::Tag window, host::Tag component, int on))                            \
    X(32, SetFieldText, void, (host::Tag window, host::Tag component, const char* text))                     \
    X(33, GetFieldText, void, (host::Tag window, host::Tag component, char* buffer, int size))               \
    X(34, SetComponentValue, void, (host::Tag window, host::Tag component, int value))                       \
    X(35, SetPicture, void, (host::Tag window, host::Tag component, const char* file))                       \
    /* Lists. GetListSelection: first selected row at or after startRow, -1 for none.                        \
       ShowListRow selects the row and scrolls it into view. */                                              \
    X(50, GetListRowCount, int, (host::Tag window, host::Tag component))                                     \
    X(51, GetListColumnCount, int, (host::Tag window, host::Tag component))                                  \
    X(52, AddListColumn, void, (host::Tag window, host::Tag component, int width, const char* title))        \
    X(53, ClearListColumns, void, (host::Tag window, host::Tag component))                                   \
    X(54, AddListRow, void, (host::Tag window, host::Tag component, int height))                             \
    X(55, DeleteListRow, void, (host::Tag window, host::Tag component, int row))                             \
    X(56, ClearListRows, void, (host::Tag window, host::Tag component))                                      \
    X(57, GetListSelection, int, (host::Tag window, host::Tag component, int startRow))                      \
    X(58, SetListCell, void, (host::Tag window, host::Tag component, int row, int column, const char* text)) \
    X(59, GetListCell, void,                                                                                 \
      (host::Tag window, host::Tag component, int row, int column, char* buffer, int size))                  \
    X(60, ShowListRow, void, (host::Tag window, host::Tag component, int row))                               \
    /* Menus and keys. AddMenu/AddMenuItem: owner 0 is the host's own menu bar. */                           \
    X(70, AddMenu, void, (int owner, host::Tag bar, host::Tag menu, const char* title))                      \
    X(71, AddMenuItem, void, (int owner, host::Tag bar, host::Tag menu, host::Tag item, const char* title))  \
    X(72, AddKeyCommand, void, (host::Tag command, const char* name, int key, int modifiers))                \
    X(73, FindKeyCommand, int, (host::Tag command))                                                          \
    /* Settings. A read overwrites the caller's preset only when the key exists. */                          \
    X(80, ReadIniInt, int, (const char* section, const char* key, int* value))                               \
    X(81, ReadIniString, int, (const char* section, const char* key, char* buffer, int size))                \
    X(82, WriteIniInt, void, (const char* section, const char* key, const int* value))                       \
    X(83, WriteIniString, void, (const char* section, const char* key, const char* text))                    \
    /* Objects. CreateObject returns null when the model file does not exist. */                             \
    X(100, CreateObject, host::ObjectRecord*, (const char* modelFile))                                       \
    X(101, DestroyObject, void, (host::ObjectRecord * object))                                               \
    X(102, SetObjectNames, void, (const host::ObjectRef* object, const char* name, const char* label))       \
    X(103, GetUserObject, void, (host::ObjectRef * object))                                                  \
    X(104, IsUserObjectReady, int, ())                                                                       \
    X(105, GetObjectPosition, void, (const host::ObjectRef* object, host::Position* position))               \
    X(106, SetObjectPosition, void, (const host::ObjectRef* object, const host::Position* position))         \
    X(107, GetObjectOrientation, void, (const host::ObjectRef* object, host::Vector3* orientation))          \
    X(108, SetObjectOrientation, void, (const host::ObjectRef* object, const host::Vector3* orientation))    \
    X(109, GetObjectVelocity, void, (const host::ObjectRef* object, host::Vector3* velocity))                \
    X(110, SetObjectVelocity, void, (const host::ObjectRef* object, const host::Vector3* velocity))          \
    X(111, SetObjectWorldVelocity, void, (const host::ObjectRef* object, const host::Vector3* velocity))     \
    X(112, GetObjectSpeed, void, (const host::ObjectRef* object, host::SpeedRecord* speed))                  \
    X(113, SetObjectSpeed, void, (const host::ObjectRef* object, float feetPerSecond))                       \
    /* Radios: kind 1 COM (unit 1 = COM 1, MHz), kind 8 transponder code */                                  \
    X(114, GetRadioValue, double, (const host::ObjectRef* object, int kind, int unit, int index))            \
    X(115, SetRadioValue, void, (const host::ObjectRef* object, int kind, int unit, double value))           \
    X(116, SendMessage, void, (host::Message * message))                                                     \
    /* World */                                                                                              \
    X(137, GetTimeOfDay, void, (int* hour, int* minute, int* second))                                        \
    X(141, GetDistance, double, (const host::Position* from, const host::Position* to))                      \
    X(142, WrapDegreesSigned, double, (double degrees))                                                      \
    X(143, WrapDegrees, double, (double degrees))                                                            \
    /* Feedback. PlaySound returns 0 when it did not play (no handle). */                                    \
    X(160, ShowNotice, void, (const char* text, int seconds))                                                \
    X(161, ShowAlert, void, (const char* text))                                                              \
    X(162, LoadSound, int, (const char* file))                                                               \
    X(163, PlaySound, int, (int handle))                                                                     \
    X(164, ToggleA, void, ())                                                                                \
    X(165, ToggleB, void, ())                                                                                \
    /* Libraries, found by name in the host's library folder only ("TSRemote"). LoadLibrary returns null     \
       when there is no such library; GetLibraryFunction null when it lacks the function. */                 \
    X(180, LoadLibrary, host::Library*, (const char* name))                                                  \
    X(181, GetLibraryFunction, void*, (host::Library * library, const char* name))                           \
    X(182, FreeLibrary, void, (host::Library * library))

// Slots reserved for operations that later subsystems define, with their
// names fixed now: 130 GetAirportList, 131 FreeAirportList,
// 132 FindNearestAirport, 133 GetFlightPlan, 134 ReleaseFlightPlan,
// 135 GetDepartureAirport, 136 GetDestinationAirport, 138 GetWindLayers,
// 139 SetWindLayers, 140 LoadMetarFile.

#define CORVANE_HOST_OP_SLOT(slot, name, result, params) k##name = slot,
enum HostOp : int { CORVANE_HOST_OPS(CORVANE_HOST_OP_SLOT) };
#undef CORVANE_HOST_OP_SLOT

#define CORVANE_HOST_OP_TYPE(slot, name, result, params) using name##Fn = result(*) params;
CORVANE_HOST_OPS(CORVANE_HOST_OP_TYPE)
#undef CORVANE_HOST_OP_TYPE

// ---------------------------------------------------------------------------
// Plug-in exports (C linkage, undecorated names)

using DLLInitPrivateFn = int (*)(OpTable table, int referenceNumber);
using DLLGetSDKVersionFn = int (*)();
using DLLGetReferenceNumberFn = int (*)();
using DLLInitFn = int (*)(PluginCallbacks* callbacks, PluginInfo* info);
using DLLKillFn = void (*)();

} // namespace host
