/*
 * Turns connect-window events and console lines into ServerLink values, and those values into
 * status text. An event is handled in two halves around the plug-in's callback: linkBeforeEvent
 * saves the link and may mark it Connecting, and linkAfterEvent puts the saved link back if
 * nothing settled the outcome in between. Both halves lock the host's mutex themselves, so their
 * caller must not hold it. linkAfterConsoleLine touches no shared state: it returns the next link,
 * and its caller has to store it.
 */
#include "host/server_link.h"
#include "host/host_state.h"

#include <cstdio>

namespace host {
namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares unequal and does not throw, as position 0 is valid
    // even in an empty string.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The console lines that change the link, by their beginning.
struct LinkLine {
    const char* prefix;
    ServerLink::State state;
    const char* note; // kept with the state; the rest of the line follows it
};

// The first matching row wins, so a prefix that begins another one must stand below it. A note
// ending in a blank asks for the rest of the line.
const LinkLine kLinkLines[] = {
    {"Connected to ", ServerLink::State::Connected, ""},
    {"Could not connect to ", ServerLink::State::NotConnected, "could not connect to "},
    {"FAILED TO CONNECT TO SERVER", ServerLink::State::NotConnected, "the server did not answer"},
    {"Disconnected from standard network", ServerLink::State::NotConnected, ""},
    {"Connection to server lost", ServerLink::State::Lost, "the server closed the connection"},
    {"You have been removed by: ", ServerLink::State::Lost, "removed by "},
};

bool isLogOnEvent(Tag window, Tag component, Tag event)
{
    return window == 'cvCN' && component == 'okBn' && event == 'actn';
}

// Connect pressed: the address chosen and the callsign typed in the connect
// window, unless a link is up already (lock held).
void beginLogOn(StandInHost::Impl& d)
{
    const auto w = d.windows.find('cvCN');
    if (w == d.windows.end() || d.link.state == ServerLink::State::Connected)
        return;
    const ComponentState* servers = w->second.find('ipMN');
    const ComponentState* callsign = w->second.find('csgn');
    // Starting from a blank link drops the note and time of an earlier connection.
    ServerLink next;
    next.state = ServerLink::State::Connecting;
    // The index is -1 when nothing is selected; the address then stays empty.
    if (servers && servers->selectedItem >= 0 &&
        servers->selectedItem < static_cast<int>(servers->items.size()))
        next.address = servers->items[static_cast<std::size_t>(servers->selectedItem)].text;
    next.callsign = callsign ? callsign->text : "";
    d.link = next;
}

} // namespace

const char* serverLinkStateName(ServerLink::State state)
{
    switch (state) {
    case ServerLink::State::Connecting: return "connecting";
    case ServerLink::State::Connected: return "connected";
    case ServerLink::State::Lost: return "lost";
    case ServerLink::State::NotConnected: break;
    }
    return "not-connected";
}

std::string serverLinkText(const ServerLink& link)
{
    const std::string who = link.address + " as " + link.callsign;
    std::string text;
    switch (link.state) {
    case ServerLink::State::NotConnected: text = "not connected"; break;
    case ServerLink::State::Connecting: text = "connecting to " + who; break;
    case ServerLink::State::Connected: text = "connected to " + who + " since " + link.since; break;
    case ServerLink::State::Lost: text = "connection lost (" + who + ")"; break;
    }
    return link.note.empty() ? text : text + ", " + link.note;
}

ServerLink linkAfterConsoleLine(const ServerLink& link, const std::string& line, const std::string& clock)
{
    for (const LinkLine& l : kLinkLines) {
        if (!startsWith(line, l.prefix))
            continue;
        // Copying the old link keeps address and callsign through a loss, so the status can still
        // name them.
        ServerLink next = link;
        next.state = l.state;
        next.note.clear();
        if (l.state == ServerLink::State::Connected) {
            // "Connected to ADDRESS as CALLSIGN"
            const std::string rest = line.substr(std::string(l.prefix).size());
            // "Connected to HOME as AFR12" leaves "HOME as AFR12": the mark is at 4, so the
            // address is "HOME" and the callsign starts at 8. Without the mark the whole rest is
            // the address and the old callsign stays.
            const auto as = rest.find(" as ");
            next.address = rest.substr(0, as);
            next.callsign = as == std::string::npos ? link.callsign : rest.substr(as + 4);
            next.since = clock;
        } else if (l.note[0] != '\0') {
            const std::string note = l.note;
            // "You have been removed by: SUP" gives "removed by SUP". The test above keeps back()
            // from meeting an empty note.
            next.note = note + (note.back() == ' ' ? line.substr(std::string(l.prefix).size()) : "");
        }
        return next;
    }
    return link;
}

const char* transponderModeName(int mode)
{
    return mode == 0 ? "off" : mode == 5 ? "on" : mode == 6 ? "altitude" : "standby";
}

ServerLink linkBeforeEvent(StandInHost::Impl& d, Tag window, Tag component, Tag event)
{
    std::lock_guard<std::mutex> lock(d.mutex);
    // Copied before beginLogOn changes the link, or there would be nothing to go back to.
    const ServerLink before = d.link;
    if (isLogOnEvent(window, component, event))
        beginLogOn(d);
    return before;
}

void linkAfterEvent(StandInHost::Impl& d, const ServerLink& before, Tag window, Tag component,
                    std::uint32_t data)
{
    std::lock_guard<std::mutex> lock(d.mutex);
    // A Connect the plug-in refused, or one that printed nothing, leaves the
    // link as it was; Exit ends it.
    if (d.link.state == ServerLink::State::Connecting)
        d.link = before;
    // Comes after the restore, so that Exit wins over the saved link.
    if (window == 'cvMN' && component == 'cnmn' && data == 'exit')
        d.link = ServerLink{};
}

std::vector<std::string> statusLines(const StandInHost& host)
{
    const StandInHost::Transponder t = host.transponder();
    char code[16];
    // Rounds to a whole number and pads with zeros to four digits: 21 becomes "0021".
    std::snprintf(code, sizeof code, "%04.0f", t.code);
    return {"status: " + serverLinkText(host.serverLink()), std::string("status: transponder ") + code +
                                                                ", " + transponderModeName(t.mode) +
                                                                (t.ident ? ", ident" : "")};
}

} // namespace host
