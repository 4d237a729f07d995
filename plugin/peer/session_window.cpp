/*
 * Drives the peer session window: its buttons and rate control turn into calls on the session, and
 * the found sessions and players are written back into its two lists. Events enter through
 * PeerSessionWindowEvent, which passes the join and search buttons to helpers that take the peer
 * lock around their session calls, except for Disconnect. The search flag and the status text it
 * replaced live in one static state, so reopening the window finds a running search still marked
 * as such.
 */
#include "peer/session_window.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "core/settings.h"
#include "core/windows.h"
#include "peer/cdplay_session.h"
#include "peer/peer_session.h"

namespace {

constexpr Tag kSessions = 'sLis';
constexpr Tag kPlayers = 'plaL';
constexpr int kSessionNameSize = 128;
constexpr int kStatusSize = 128;
constexpr int kRateTextSize = 16;

// Lives for the whole run: a search outlasts the window.
struct SessionWindowState {
    bool searching = false;
    std::string savedStatus;
};

SessionWindowState& state()
{
    static SessionWindowState theState;
    return theState;
}

// Adds the row first, then writes to the last index: with 3 rows present the count becomes 4 and
// the name goes into row 3. Names are cut to 127 characters, so that join can read one back whole
// into its 128-byte buffer.
void addSessionRow(const std::string& name)
{
    HostAddListRow(kPeerSessionWindow, kSessions, kListRowHeight);
    HostSetListCell(kPeerSessionWindow, kSessions, HostGetListRowCount(kPeerSessionWindow, kSessions) - 1, 0,
                    name.substr(0, kSessionNameSize - 1).c_str());
}

// A selected session wins over the typed address, which is read only when the selection is
// negative. An empty address does nothing.
void join()
{
    if (g_pDPlaySession == nullptr)
        return;
    const int row = HostGetListSelection(kPeerSessionWindow, kSessions, 0);
    if (row >= 0) {
        char name[kSessionNameSize] = "";
        HostGetListCell(kPeerSessionWindow, kSessions, row, 0, name, kSessionNameSize);
        std::lock_guard<std::recursive_mutex> lock(peerLock());
        g_pDPlaySession->ConnectTo(name);
        return;
    }
    char address[kLastP2PDirectIpSize] = "";
    HostGetFieldText(kPeerSessionWindow, 'IpEd', address, kLastP2PDirectIpSize);
    if (address[0] == '\0')
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(peerLock());
        g_pDPlaySession->ConnectTo(address);
    }
    // Remembered whatever becomes of the connection, and only for a typed address; written after
    // the peer lock is released.
    WriteLastDirectAddress(address);
}

// A running search is cancelled and the function ends there. Otherwise the current session is
// left, the old rows are cleared and a new search begins, with the button and status following
// whether it could start.
void toggleSearch()
{
    if (g_pDPlaySession == nullptr)
        return;
    using Lock = std::lock_guard<std::recursive_mutex>;
    {
        Lock lock(peerLock());
        if (state().searching) {
            g_pDPlaySession->CancelSearch();
            ShowSearching(false);
            return;
        }
    }
    // Leaving closes the transport, which waits for its worker, whose
    // handler takes the peer lock: never under it.
    g_pDPlaySession->Disconnect();
    Lock lock(peerLock());
    HostClearListRows(kPeerSessionWindow, kSessions);
    ShowSearching(platform::peer::Succeeded(g_pDPlaySession->SearchSessions()));
}

} // namespace

// Returns 1 for an event handled here and 0 for the rest. The rate comes from the label's text,
// not from the control: "150" gives 150, and text without leading digits gives 0.
int PeerSessionWindowEvent(Tag component, Tag event, std::uint32_t)
{
    if (component == 'sFrq' && event == 'valu') {
        char text[kRateTextSize] = "";
        HostGetLabelText(kPeerSessionWindow, 'prVa', text, kRateTextSize);
        if (g_pDPlaySession != nullptr)
            g_pDPlaySession->SetRate(std::atoi(text));
        return 1;
    }
    if (event != 'actn')
        return 0;
    switch (component) {
    case 'okBn': HostCloseWindow(kPeerSessionWindow); break;
    case 'cTSe': join(); break;
    case 'aSHo': toggleSearch(); break;
    default: return 0;
    }
    return 1;
}

void SetStatus(const char* text)
{
    if (text != nullptr)
        HostSetLabelText(kPeerSessionWindow, 'stLb', text);
}

// Switching on saves the present status before overwriting it, and switching off puts it back.
// Switching on twice in a row would save the searching text itself, and the earlier status would
// be lost.
void ShowSearching(bool on)
{
    SessionWindowState& window = state();
    if (on) {
        HostSetButtonText(kPeerSessionWindow, 'aSHo', "Abort Search");
        char status[kStatusSize] = "";
        HostGetLabelText(kPeerSessionWindow, 'stLb', status, kStatusSize);
        window.savedStatus = status;
        SetStatus("* Looking for Distant Host *");
    } else {
        HostSetButtonText(kPeerSessionWindow, 'aSHo', "Start Search");
        if (!window.savedStatus.empty())
            SetStatus(window.savedStatus.c_str());
    }
    window.searching = on;
}

void FillOnOpen()
{
    char address[kLastP2PDirectIpSize] = "";
    ReadLastDirectAddress(address);
    HostSetFieldText(kPeerSessionWindow, 'IpEd', address);
    // With nothing found the list is left alone; AddFoundSession adds the column when the first
    // answer needs it.
    if (FoundSessions != nullptr && !FoundSessions->sessions.empty())
        ShowFoundSessions();
    RefreshPlayers();
}

void ShowFoundSessions()
{
    // The column is cleared along with the rows, since it is added again below and would otherwise
    // appear twice.
    HostClearListColumns(kPeerSessionWindow, kSessions);
    HostClearListRows(kPeerSessionWindow, kSessions);
    HostAddListColumn(kPeerSessionWindow, kSessions, 200, "Distant sessions");
    if (FoundSessions != nullptr)
        for (const auto& session : FoundSessions->sessions)
            addSessionRow(NarrowText(session->name, kSessionNameSize - 1));
}

void RefreshPlayers()
{
    if (HostGetListColumnCount(kPeerSessionWindow, kPlayers) == 0) {
        HostAddListColumn(kPeerSessionWindow, kPlayers, 80, "Players");
        HostAddListColumn(kPeerSessionWindow, kPlayers, 600, "IP");
    }
    // Cleared before the null test, so a missing player list shows as an empty one.
    HostClearListRows(kPeerSessionWindow, kPlayers);
    if (g_pDPPlayerList == nullptr)
        return;
    // Counted here rather than taken from the callback's first argument, so the rows stay
    // consecutive from 0.
    int row = 0;
    g_pDPPlayerList->ForEach([&row](int, const PeerPlayer& player) {
        HostAddListRow(kPeerSessionWindow, kPlayers, kListRowHeight);
        HostSetListCell(kPeerSessionWindow, kPlayers, row, 0, player.name.c_str());
        HostSetListCell(kPeerSessionWindow, kPlayers, row, 1, player.address.c_str());
        ++row;
    });
}

void ClearPlayers()
{
    HostClearListRows(kPeerSessionWindow, kPlayers);
}

// A null name still adds a row, with an empty cell.
void AddFoundSession(const char* name)
{
    if (HostGetListColumnCount(kPeerSessionWindow, kSessions) == 0)
        HostAddListColumn(kPeerSessionWindow, kSessions, 200, "Distant sessions");
    addSessionRow(name != nullptr ? name : "");
}
