// Windows as the host keeps them, seen and changed from outside the
// plug-in (scripts, tests, the browser view), and what the host has shown.
#include "host/host_helpers.h"
#include "host/host_state.h"

#include <cstdio>
#include <string>

namespace host {

// The scan takes the first component with the tag. The pointer leads into `components`, so it is
// good only while that container stays unchanged.
const ComponentState* WindowState::find(Tag component) const
{
    for (const auto& c : components)
        if (c.tag == component)
            return &c;
    return nullptr;
}

ComponentState* WindowState::find(Tag component)
{
    // The cast to const picks the other overload; without it this function would call itself
    // without end. Casting const away again is allowed because the object is not const here.
    return const_cast<ComponentState*>(static_cast<const WindowState*>(this)->find(component));
}

// The highest byte comes first, so 0x63764D4E reads "cvMN". One byte outside 0x20 to 0x7E turns
// the whole tag into hex: 0 gives "0x00000000", ten characters, which fit `hex` with their ending
// null.
std::string tagToText(Tag tag)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((tag >> (24 - 8 * i)) & 0xFF);
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", tag);
            return hex;
        }
    return s;
}

// Reverses tagToText for printable tags. Text of any other length than four bytes gives 0, the hex
// form included, so callers can take 0 as "not a tag".
Tag tagFromText(const std::string& text)
{
    if (text.size() != 4)
        return 0;
    Tag tag = 0;
    // Reading the bytes as unsigned keeps one above 0x7F from being sign-extended over the bytes
    // already shifted in.
    for (unsigned char c : text)
        tag = (tag << 8) | c;
    return tag;
}

// Callers hold `mutex` and use the pointer only while they do. A window that is not open gives
// null without a word; a missing component in an open window also prints a line.
ComponentState* StandInHost::Impl::component(Tag window, Tag tag)
{
    auto w = windows.find(window);
    if (w == windows.end())
        return nullptr;
    ComponentState* c = w->second.find(tag);
    if (!c)
        print("host: window " + tagToText(window) + " has no component " + tagToText(tag));
    return c;
}

bool StandInHost::setComponentText(Tag window, Tag component, const std::string& text)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ComponentState* c = impl_->component(window, component);
    if (!c)
        return false;
    c->text = text;
    // Counts the writes, not the changes: setting the same text again still adds one.
    ++c->textSets;
    return true;
}

bool StandInHost::setComponentCheck(Tag window, Tag component, int state)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ComponentState* c = impl_->component(window, component);
    if (!c)
        return false;
    setCheck(*impl_, window, *c, state);
    return true;
}

bool StandInHost::setComponentValue(Tag window, Tag component, int value)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ComponentState* c = impl_->component(window, component);
    if (!c)
        return false;
    c->value = value;
    // `shows` is the tag of another component in the same window that displays this value, or 0
    // for none.
    if (c->shows == 0)
        return true;
    ComponentState* label = impl_->component(window, c->shows);
    if (!label)
        return false;
    // A value of 42 puts "42" in the label, and it counts as a text write just as in
    // setComponentText.
    label->text = std::to_string(value);
    ++label->textSets;
    return true;
}

bool StandInHost::selectListRow(Tag window, Tag component, int row)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    ComponentState* c = impl_->component(window, component);
    // With three rows, -1 to 2 are accepted, -1 meaning no selection. The size is cast to int
    // because an unsigned comparison would turn -1 into a huge number and refuse it.
    if (!c || row < -1 || row >= static_cast<int>(c->rows.size()))
        return false;
    c->selectedRow = row;
    // Clearing the selection leaves `shownRow` where it was.
    if (row >= 0)
        c->shownRow = row;
    return true;
}

bool StandInHost::isWindowOpen(Tag window) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->windows.count(window) != 0;
}

// Hands out copies, so the caller can go on reading them after the lock is released, while the
// host changes its own.
std::vector<WindowState> StandInHost::openWindows() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<WindowState> open;
    for (const auto& w : impl_->windows)
        open.push_back(w.second);
    return open;
}

std::optional<WindowState> StandInHost::window(Tag window) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto w = impl_->windows.find(window);
    if (w == impl_->windows.end())
        return std::nullopt;
    return w->second;
}

// A closed window and an unknown component both give an empty list, and nothing is printed as
// component() would.
std::vector<std::string> StandInHost::listColumn0(Tag window, Tag component) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::string> cells;
    auto w = impl_->windows.find(window);
    if (w == impl_->windows.end())
        return cells;
    if (const ComponentState* c = w->second.find(component))
        for (const auto& row : c->rows)
            cells.push_back(row.empty() ? std::string() : row[0]);
    return cells;
}

std::vector<std::string> StandInHost::output() const
{
    // The printed lines have a mutex of their own, so this does not wait for `mutex`.
    std::lock_guard<std::mutex> lock(impl_->outMutex);
    return impl_->lines;
}

int StandInHost::toggleCount(char which) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return which == 'A' ? impl_->toggleA : which == 'B' ? impl_->toggleB : 0;
}

std::vector<std::string> StandInHost::soundsPlayed() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->soundsPlayed;
}

std::vector<std::string> StandInHost::notices() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->notices;
}

std::vector<std::string> StandInHost::alerts() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->alerts;
}

} // namespace host
