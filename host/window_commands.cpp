// The commands on windows: events reported as the host would, and the
// windows shown as the host keeps them.
#include "host/script_call.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace host::script {
namespace {

// Builds the lines that show prints for one component: first a header with the tag, the kind and
// the fields that matter for that kind, then an indented line for each popup or menu item and each
// list row. It works only from the state passed in, so it needs no lock of its own.
std::vector<std::string> describe(const ComponentState& c)
{
    std::ostringstream head;
    head << "'" << tagToText(c.tag) << "' " << c.kind;
    // A password is shown as the page shows it: one '*' a character.
    if (c.password)
        head << " text=" << quoted(std::string(c.text.size(), '*')) << " password";
    else if (!c.text.empty() || c.kind == "field" || c.kind == "label")
        head << " text=" << quoted(c.text);
    if (c.kind == "checkbox" || c.kind == "radio")
        head << " check=" << c.check;
    // A zero button state is left out, so a button without "state=" in the output has state 0.
    if (c.kind == "button" && c.buttonState)
        head << " state=" << c.buttonState;
    if (c.kind == "value")
        head << " value=" << c.value;
    if (c.kind == "picture")
        head << " picture=" << quoted(c.picture);
    if (c.kind == "popup" || c.kind == "menu")
        head << " items=" << c.items.size() << " selected=" << c.selectedItem;
    if (c.kind == "list") {
        head << " rows=" << c.rows.size() << " selected=" << c.selectedRow << " columns=[";
        // Columns come out as width:title pairs with a space between them but none before the
        // first, so widths 80 and 40 give "80:... 40:..." inside the brackets.
        for (std::size_t i = 0; i < c.columns.size(); ++i)
            head << (i ? " " : "") << c.columns[i].width << ":" << quoted(c.columns[i].title);
        head << "]";
    }
    if (c.focused)
        head << " focused";
    std::vector<std::string> lines{head.str()};
    // The number printed here is the zero-based index that choose accepts as ITEM. The tag, which
    // choose accepts too, is printed only when it is not zero.
    for (std::size_t i = 0; i < c.items.size(); ++i)
        lines.push_back("    item " + std::to_string(i) + " " +
                        (c.items[i].tag ? "'" + tagToText(c.items[i].tag) + "' " : std::string()) +
                        quoted(c.items[i].text));
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        std::string row = "    row " + std::to_string(r) + ":";
        for (const auto& cell : c.rows[r])
            row += " " + quoted(cell);
        lines.push_back(row);
    }
    return lines;
}

} // namespace

// Sends an event exactly as spelled out by the script. Unlike the other commands here it looks up
// neither window nor component first, and it names no owner, so it goes through sendEvent rather
// than sendEventAs.
bool doEvent(Call& x)
{
    Tag win = 0, comp = 0, event = 0;
    std::string data;
    if (!x.tag("WIN", win) || !x.tag("COMP", comp) || !x.tag("EVENT", event))
        return false;
    if (!x.words.next(data)) {
        x.error = "event: DATA (a tag or a number) is missing";
        return false;
    }
    // The number reading is tried first, so a DATA word that parses as a number is never taken as
    // a tag. The cast keeps the low 32 bits: -1 is sent as 4294967295.
    long long number;
    std::uint32_t value;
    if (parseInteger(data, number))
        value = static_cast<std::uint32_t>(number);
    else if (Tag t = tagFromText(data))
        value = t;
    else {
        x.error = "event: DATA must be a tag or a number, not " + quoted(data);
        return false;
    }
    if (!x.noMore())
        return false;
    x.host.sendEvent(win, comp, event, value);
    return true;
}

// The text is whatever remains of the line after COMP, so it may hold several words and there is
// no noMore() check. The target is checked before the text is taken.
bool doSetText(Call& x)
{
    Tag win = 0, comp = 0;
    ComponentState c;
    int owner = 0;
    if (!x.tag("WIN", win) || !x.tag("COMP", comp) || !x.target(win, comp, c, owner))
        return false;
    x.host.setComponentText(win, comp, x.words.rest());
    return true;
}

// "enter" and "click": the event a field or a button reports.
bool doPress(Call& x)
{
    Tag win = 0, comp = 0;
    ComponentState c;
    int owner = 0;
    if (!x.tag("WIN", win) || !x.tag("COMP", comp) || !x.noMore() || !x.target(win, comp, c, owner))
        return false;
    // Both commands share this body, so the command word alone decides which event goes out; its
    // data is always 0.
    x.host.sendEventAs(owner, win, comp, x.command == "enter" ? 'tent' : 'actn', 0);
    return true;
}

// The number a command sets on a component: its name, its range and the
// refusal outside it, and the kinds of component it applies to.
struct ComponentNumber {
    const char* what;
    long long low, high;
    const char* outOfRange;
    std::vector<std::string> kinds;
    const char* kindsNamed;
};

// WIN COMP NUMBER naming a component of one of the kinds, the number in range.
bool readComponentNumber(Call& x, const ComponentNumber& n, Tag& win, Tag& comp, long long& number,
                         int& owner)
{
    ComponentState c;
    if (!x.componentAndNumber(n.what, win, comp, number, c, owner))
        return false;
    // Both ends of the range are allowed. The range is tested before the kind, so a bad number on
    // the wrong kind of component is refused for its number.
    if (number < n.low || number > n.high) {
        x.error = x.command + ": " + n.outOfRange;
        return false;
    }
    if (std::find(n.kinds.begin(), n.kinds.end(), c.kind) == n.kinds.end()) {
        x.error = x.command + ": " + tagToText(comp) + " is a " + c.kind + ", not " + n.kindsNamed;
        return false;
    }
    return true;
}

bool doCheck(Call& x)
{
    static const ComponentNumber kState{
        "0|1", 0, 1, "the state must be 0 or 1", {"checkbox", "radio"}, "a checkbox or radio button"};
    Tag win = 0, comp = 0;
    int owner = 0;
    long long state;
    if (!readComponentNumber(x, kState, win, comp, state, owner))
        return false;
    // The new state is stored before the event is sent, so a handler that reads the component back
    // finds it already changed. State 1 sends 'chek' with data 1, state 0 sends 'uchk' with data
    // 0.
    x.host.setComponentCheck(win, comp, static_cast<int>(state));
    x.host.sendEventAs(owner, win, comp, state ? 'chek' : 'uchk', static_cast<std::uint32_t>(state));
    return true;
}

// The pilot sets a value control: its value and the label that shows it,
// then 'valu' with the value as data.
bool doSetValue(Call& x)
{
    static const ComponentNumber kValue{
        "N", -1000000, 1000000, "N must be from -1000000 to 1000000", {"value"}, "a value control"};
    Tag win = 0, comp = 0;
    int owner = 0;
    long long value;
    if (!readComponentNumber(x, kValue, win, comp, value, owner))
        return false;
    // A failure here ends the command before any event, so 'valu' is sent only for a value the
    // host accepted.
    if (!x.host.setComponentValue(win, comp, static_cast<int>(value))) {
        x.error = "set-value: the label that shows " + tagToText(comp) + " is missing";
        return false;
    }
    x.host.sendEventAs(owner, win, comp, 'valu', static_cast<std::uint32_t>(value));
    return true;
}

bool doChoose(Call& x)
{
    Tag win = 0, comp = 0;
    ComponentState c;
    int owner = 0;
    std::string item;
    if (!x.tag("WIN", win) || !x.tag("COMP", comp) || !x.words.next(item) || !x.noMore() ||
        !x.target(win, comp, c, owner)) {
        // A failed tag, noMore or target check may have left its own message, which must not be
        // overwritten; only an empty error gets the one about ITEM.
        if (x.error.empty())
            x.error = "choose: ITEM (a tag or an index) is missing";
        return false;
    }
    if (c.kind != "popup" && c.kind != "menu") {
        x.error = "choose: " + tagToText(comp) + " is a " + c.kind + ", not a popup or menu";
        return false;
    }
    // An item that is not a number is a tag; a failed number reading leaves index alone.
    long long index = -1, number = 0;
    if (parseInteger(item, number))
        index = number;
    else {
        const Tag t = tagFromText(item);
        // Items without a tag hold 0, so the test of t keeps a word that gives no tag from
        // matching them. The loop runs to the end, so among items with equal tags the last one is
        // chosen.
        for (std::size_t i = 0; t && i < c.items.size(); ++i)
            if (c.items[i].tag == t)
                index = static_cast<long long>(i);
    }
    // The initial -1 also ends up here when no tag matched. With three items, 0 to 2 pass and 3 is
    // refused.
    if (index < 0 || index >= static_cast<long long>(c.items.size())) {
        x.error = "choose: no item " + item + " in '" + tagToText(comp) + "'";
        return false;
    }
    {
        // c is a copy, so the selection must be written to the live component, found again under
        // the lock because it may have gone since. The lock ends with this block, before the event
        // is sent.
        std::lock_guard<std::mutex> lock(x.d.mutex);
        if (ComponentState* live = x.d.component(win, comp))
            live->selectedItem = static_cast<int>(index);
    }
    // The event carries the item's tag if it has one, otherwise its index: an untagged third item
    // sends 2.
    const Tag tag = c.items[static_cast<std::size_t>(index)].tag;
    x.host.sendEventAs(owner, win, comp, 'slct', tag ? tag : static_cast<std::uint32_t>(index));
    return true;
}

bool doSelect(Call& x)
{
    Tag win = 0, comp = 0;
    ComponentState c;
    int owner = 0;
    long long row;
    if (!x.componentAndNumber("ROW", win, comp, row, c, owner))
        return false;
    // The kind is tested first, so selectListRow is called only for lists. It decides whether the
    // row exists, and both failures share one message.
    if (c.kind != "list" || !x.host.selectListRow(win, comp, static_cast<int>(row))) {
        x.error = "select: " + tagToText(comp) + " has no row " + std::to_string(row);
        return false;
    }
    return true;
}

bool doClose(Call& x)
{
    Tag win = 0;
    int owner = 0;
    if (!x.tag("WIN", win) || !x.noMore())
        return false;
    {
        std::lock_guard<std::mutex> lock(x.d.mutex);
        auto w = x.d.windows.find(win);
        if (w == x.d.windows.end()) {
            x.error = "close: window " + tagToText(win) + " is not open";
            return false;
        }
        // The owner is copied while the lock is held, because the iterator must not be used once
        // it is released.
        owner = w->second.owner;
    }
    x.host.sendEventAs(owner, win, 'clos', 'clos', 0);
    std::lock_guard<std::mutex> lock(x.d.mutex);
    // The window may have been removed between the two locks, for example while the event was
    // handled. The erase count then is 0, nothing is printed, and the command still succeeds.
    if (x.d.windows.erase(win))
        x.d.print("window: close " + tagToText(win));
    return true;
}

// Only reads: it prints one line for the window, then the lines of describe() for each component
// in the order the window holds them.
bool doShow(Call& x)
{
    Tag win = 0;
    if (!x.tag("WIN", win) || !x.noMore())
        return false;
    const auto w = x.host.window(win);
    if (!w) {
        x.error = "show: window " + tagToText(win) + " is not open";
        return false;
    }
    x.host.print("show: window " + tagToText(win) + " " + quoted(w->title) + " file " + quoted(w->file) +
                 " owner " + std::to_string(w->owner) + (w->minimized ? " minimized" : ""));
    for (const auto& comp : w->components)
        for (const auto& line : describe(comp))
            x.host.print("show:   " + line);
    return true;
}

} // namespace host::script
