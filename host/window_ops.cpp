// The window, component and list operations: the plug-in's windows as the
// host keeps them, under the host's mutex.
#include "host/host_helpers.h"
#include "host/host_ops.h"
#include "host/ini_file.h"
#include "host/window_file.h"

#include <algorithm>

namespace host {
namespace {

// Runs f(component) under the lock when the component exists; returns
// fallback otherwise.
template <class R, class F> R withComponent(Tag window, Tag tag, R fallback, F f)
{
    // Without a current host there is no mutex to take, so the operation ends with the fallback
    // before locking.
    StandInHost::Impl* d = currentState();
    if (!d)
        return fallback;
    Lock lock(d->mutex);
    ComponentState* c = d->component(window, tag);
    // f runs while the lock is held. The reference it gets must not be kept beyond the call, since
    // another thread may close the window afterwards.
    return c ? f(*c) : fallback;
}

// Overload for callers without a result; it is told apart by having three arguments instead of
// four. The inner 0 merely gives the other overload a type to return.
template <class F> void withComponent(Tag window, Tag tag, F f)
{
    withComponent(window, tag, 0, [&](ComponentState& c) {
        f(c);
        return 0;
    });
}

bool rowInRange(const ComponentState& c, int row)
{
    // The sign is tested first and the size is cast to int, so a negative row is not turned into a
    // huge unsigned one.
    return row >= 0 && row < static_cast<int>(c.rows.size());
}

// Bounds both the columns a list may be given and the cell index opSetListCell accepts, so the
// highest cell is 255.
constexpr int kMaxColumns = 256;
// opSetPopupItem grows the item list up to the index it is handed; this keeps one call from asking
// for an enormous list.
constexpr int kMaxPopupItems = 10000;

} // namespace

// --- Windows ----------------------------------------------------------------

int opCreateWindow(Tag window, const char* file, int owner)
{
    // Returns 0 when there is no host, the file is not found or it does not parse, and 1 when the
    // window is open afterwards.
    StandInHost::Impl* d = currentState();
    if (!d)
        return 0;
    const std::string name = str(file);
    const std::string path = resolveDataFile(d->options.dataDir, name);
    if (path.empty()) {
        d->print("host: window file \"" + name + "\" not found in " + d->options.dataDir);
        return 0;
    }
    WindowState w;
    std::string error;
    // Reading and parsing happen before the lock is taken, so other threads do not wait for the
    // disk. The window is built in a local and enters the map only when complete.
    if (!parseWindowFile(readWholeFile(path), w, error)) {
        d->print("host: window file \"" + name + "\" " + error);
        return 0;
    }
    w.tag = window;
    w.file = name;
    w.owner = owner;
    Lock lock(d->mutex);
    // A window already open counts as success and keeps its present state; the one just parsed is
    // dropped.
    if (d->windows.count(window)) {
        d->print("host: window " + tagToText(window) + " is already open");
        return 1;
    }
    d->windows.emplace(window, std::move(w));
    d->print("window: open " + tagToText(window));
    return 1;
}

void opCloseWindow(Tag window)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    // erase returns the number of windows removed, so closing one that is not open prints nothing.
    if (d->windows.erase(window))
        d->print("window: close " + tagToText(window));
}

int opIsWindowOpen(Tag window)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return 0;
    Lock lock(d->mutex);
    return d->windows.count(window) ? 1 : 0;
}

void opRaiseWindow(Tag window)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    if (auto w = d->windows.find(window); w != d->windows.end()) {
        // Raising also restores a minimized window. The counter grows on each raise, even if the
        // window was not minimized.
        w->second.minimized = false;
        ++w->second.raiseCount;
    }
}

void opMinimizeWindow(Tag window)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    if (auto w = d->windows.find(window); w != d->windows.end())
        w->second.minimized = true;
}

void opFocusComponent(Tag window, Tag component)
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return;
    Lock lock(d->mutex);
    // This test must come first: the operator[] below would add an empty window under an unknown
    // tag.
    if (!d->component(window, component))
        return;
    // Sets the flag on the one component and clears it on its neighbours in a single pass. Focus
    // in other windows is left as it is.
    for (auto& c : d->windows[window].components)
        c.focused = c.tag == component;
}

void opRefreshComponent(Tag window, Tag component)
{
    withComponent(window, component, [](ComponentState& c) { ++c.refreshCount; });
}

// --- Components -------------------------------------------------------------

void opSetButtonText(Tag window, Tag component, const char* text)
{
    // A null text becomes an empty one. Unlike setTextOf, this does not count in textSets.
    withComponent(window, component, [&](ComponentState& c) { c.text = text ? text : ""; });
}

int opGetCheckState(Tag window, Tag component)
{
    return withComponent(window, component, 0, [](ComponentState& c) { return c.check; });
}

void opSetCheckState(Tag window, Tag component, int on)
{
    withComponent(window, component, [&](ComponentState& c) { setCheck(*currentState(), window, c, on); });
}

int opGetButtonState(Tag window, Tag component)
{
    return withComponent(window, component, 0, [](ComponentState& c) { return c.buttonState; });
}

void opSetButtonState(Tag window, Tag component, int on)
{
    withComponent(window, component, [&](ComponentState& c) {
        // These two kinds go through the same setCheck as opSetCheckState. Other kinds store the
        // number as given, so a state of 2 reads back as 2.
        if (c.kind == "checkbox" || c.kind == "radio")
            setCheck(*currentState(), window, c, on);
        else
            c.buttonState = on;
    });
}

void opSetPopupItem(Tag window, Tag component, int index, const char* text)
{
    StandInHost::Impl* d = currentState();
    withComponent(window, component, [&](ComponentState& c) {
        if (index < 0 || index >= kMaxPopupItems) {
            d->print("host: SetPopupItem index " + std::to_string(index) + " refused");
            return;
        }
        // An index past the end grows the list: index 4 on two items makes five, with items 2 and
        // 3 blank and untagged. Setting an existing item changes its text and leaves its tag.
        if (index >= static_cast<int>(c.items.size()))
            c.items.resize(static_cast<std::size_t>(index) + 1, PopupItem{0, {}});
        c.items[static_cast<std::size_t>(index)].text = str(text);
    });
}

void opClearPopup(Tag window, Tag component)
{
    withComponent(window, component, [](ComponentState& c) {
        c.items.clear();
        // The old index would point at nothing, or at an unrelated item once the popup is filled
        // again.
        c.selectedItem = -1;
    });
}

void opSelectPopupItem(Tag window, Tag component, std::uint32_t item)
{
    withComponent(window, component, [&](ComponentState& c) {
        // A small value is an index from 0, a larger one a tag to look for. With three items, 2
        // selects the last and 5 changes nothing. An unknown tag also leaves the selection alone;
        // of items sharing a tag, the first is taken.
        if (item < 0x20202020u) {
            if (item < c.items.size())
                c.selectedItem = static_cast<int>(item);
            return;
        }
        for (std::size_t i = 0; i < c.items.size(); ++i)
            if (c.items[i].tag == item) {
                c.selectedItem = static_cast<int>(i);
                return;
            }
    });
}

int opGetPopupSelection(Tag window, Tag component, char* buffer, int size)
{
    // Done before the look-up, so that a missing component or an empty selection does not leave
    // the caller with the buffer's old content.
    copyOut("", buffer, size);
    return withComponent(window, component, -1, [&](ComponentState& c) {
        // opSetPopupItem and opClearPopup change the items at run time, so the index is tested
        // again here before it is used.
        if (c.selectedItem < 0 || c.selectedItem >= static_cast<int>(c.items.size()))
            return -1;
        copyOut(c.items[static_cast<std::size_t>(c.selectedItem)].text, buffer, size);
        return c.selectedItem;
    });
}

void opGetLabelText(Tag window, Tag component, char* buffer, int size)
{
    copyOut("", buffer, size);
    withComponent(window, component, [&](ComponentState& c) { copyOut(c.text, buffer, size); });
}

namespace {

// Labels and fields keep their text alike; each set counts, also of the same text.
void setTextOf(Tag window, Tag component, const char* text)
{
    withComponent(window, component, [&](ComponentState& c) {
        c.text = text ? text : "";
        ++c.textSets;
    });
}

} // namespace

void opSetLabelText(Tag window, Tag component, const char* text)
{
    setTextOf(window, component, text);
}

void opSetPasswordMode(Tag window, Tag component, int on)
{
    withComponent(window, component, [&](ComponentState& c) { c.password = on != 0; });
}

void opSetFieldText(Tag window, Tag component, const char* text)
{
    setTextOf(window, component, text);
}

void opGetFieldText(Tag window, Tag component, char* buffer, int size)
{
    copyOut("", buffer, size);
    withComponent(window, component, [&](ComponentState& c) { copyOut(c.text, buffer, size); });
}

void opSetComponentValue(Tag window, Tag component, int value)
{
    withComponent(window, component, [&](ComponentState& c) { c.value = value; });
}

void opSetPicture(Tag window, Tag component, const char* file)
{
    withComponent(window, component, [&](ComponentState& c) { c.picture = str(file); });
}

// --- Lists ------------------------------------------------------------------

int opGetListRowCount(Tag window, Tag component)
{
    return withComponent(window, component, 0,
                         [](ComponentState& c) { return static_cast<int>(c.rows.size()); });
}

int opGetListColumnCount(Tag window, Tag component)
{
    return withComponent(window, component, 0,
                         [](ComponentState& c) { return static_cast<int>(c.columns.size()); });
}

void opAddListColumn(Tag window, Tag component, int width, const char* title)
{
    withComponent(window, component, [&](ComponentState& c) {
        // Further columns are dropped silently at the limit. Rows already in the list are not
        // widened; opSetListCell extends them when a cell is written.
        if (c.columns.size() < kMaxColumns)
            c.columns.push_back({width, str(title)});
    });
}

void opClearListColumns(Tag window, Tag component)
{
    // Rows keep their cells and can still be read by column number.
    withComponent(window, component, [](ComponentState& c) { c.columns.clear(); });
}

void opAddListRow(Tag window, Tag component, int)
{
    // The count makes a row of that many empty cells: three for three columns, and one for a list
    // without columns.
    withComponent(window, component,
                  [](ComponentState& c) { c.rows.emplace_back(std::max<std::size_t>(1, c.columns.size())); });
}

void opDeleteListRow(Tag window, Tag component, int row)
{
    withComponent(window, component, [&](ComponentState& c) {
        if (!rowInRange(c, row))
            return;
        c.rows.erase(c.rows.begin() + row);
        // Keeps both indexes on the row they meant. After row 2 is deleted, an index of 4 becomes
        // 3, 2 becomes -1 and 1 stays.
        for (int* r : {&c.selectedRow, &c.shownRow}) {
            if (*r == row)
                *r = -1;
            else if (*r > row)
                --*r;
        }
    });
}

void opClearListRows(Tag window, Tag component)
{
    withComponent(window, component, [](ComponentState& c) {
        c.rows.clear();
        // Both refer to rows that are gone; -1 stands for no row.
        c.selectedRow = c.shownRow = -1;
    });
}

int opGetListSelection(Tag window, Tag component, int startRow)
{
    return withComponent(window, component, -1, [&](ComponentState& c) {
        // Lets a caller walk the selection by passing the last result plus one: with row 3
        // selected, start 0 gives 3 and start 4 gives -1.
        return c.selectedRow >= 0 && c.selectedRow >= startRow ? c.selectedRow : -1;
    });
}

void opSetListCell(Tag window, Tag component, int row, int column, const char* text)
{
    StandInHost::Impl* d = currentState();
    withComponent(window, component, [&](ComponentState& c) {
        // The row must exist already, whereas a missing cell is created below. A refused write
        // also skips the echo.
        if (!rowInRange(c, row) || column < 0 || column >= kMaxColumns)
            return;
        auto& cells = c.rows[static_cast<std::size_t>(row)];
        if (column >= static_cast<int>(cells.size()))
            cells.resize(static_cast<std::size_t>(column) + 1);
        cells[static_cast<std::size_t>(column)] = str(text);
        // In an echoing list, a write to column 0 is treated as a console line, even if it repeats
        // the same text. The new link state is worked out from the previous one, so the order of
        // the lines matters.
        if (c.echo && column == 0) {
            d->print("console: " + str(text));
            d->link = linkAfterConsoleLine(d->link, str(text), clockText(*d));
        }
    });
}

void opGetListCell(Tag window, Tag component, int row, int column, char* buffer, int size)
{
    copyOut("", buffer, size);
    withComponent(window, component, [&](ComponentState& c) {
        if (!rowInRange(c, row) || column < 0)
            return;
        const auto& cells = c.rows[static_cast<std::size_t>(row)];
        // Rows can differ in length, so the column is tested against this row's own cells. A cell
        // that was not created reads as empty.
        if (column < static_cast<int>(cells.size()))
            copyOut(cells[static_cast<std::size_t>(column)], buffer, size);
    });
}

void opShowListRow(Tag window, Tag component, int row)
{
    withComponent(window, component, [&](ComponentState& c) {
        // Selecting and showing go together; a row out of range leaves both as they were.
        if (rowInRange(c, row))
            c.selectedRow = c.shownRow = row;
    });
}

} // namespace host
