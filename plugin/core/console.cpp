#include "core/console.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/host.h"
#include "core/settings.h"
#include "core/windows.h"

namespace {

constexpr Tag kList = 'hist';
constexpr int kMaxMessageRows = 200;
constexpr int kFormatBuffer = 260;

// The console lock: innermost of all, taken by no one else.
std::mutex consoleLock;

std::atomic<int> attentionSound{0};
std::atomic<int> myAttentionSound{0};

void playKept(std::atomic<int>& handle, const char* file)
{
    if (HostPlaySound(handle.load()) == 0)
        handle.store(HostLoadSound(file));
}

} // namespace

// The console lock makes the whole line one unit, so that lines printed at
// once from several threads never share, lose or blank a row. It is the
// innermost lock: nothing else is taken while it is held.
void ConsolePrint(const char* text, const char* arg)
{
    if (text == nullptr)
        return;
    std::lock_guard<std::mutex> lock(consoleLock);
    if (HostGetListRowCount(kMainWindow, kList) > kMaxMessageRows)
        HostDeleteListRow(kMainWindow, kList, 1);
    HostAddListRow(kMainWindow, kList, kListRowHeight);
    int n = HostGetListRowCount(kMainWindow, kList);
    if (n == 0) {
        HostAddListRow(kMainWindow, kList, kListRowHeight);
        n = HostGetListRowCount(kMainWindow, kList);
    }
    if (n == 0)
        return; // no console to write to (the main window is closed)

    const char* line = text;
    char buffer[kFormatBuffer];
    if (arg != nullptr) {
        std::snprintf(buffer, sizeof buffer, text, arg);
        line = buffer;
    }
    HostSetListCell(kMainWindow, kList, n - 1, 0, line);
    HostShowListRow(kMainWindow, kList, n - 1);
    HostRefreshComponent(kMainWindow, kList);
}

void ResetConsole()
{
    std::lock_guard<std::mutex> lock(consoleLock);
    HostClearListRows(kMainWindow, kList);
    HostAddListRow(kMainWindow, kList, kListRowHeight);
}

void ScrollConsoleToEnd()
{
    std::lock_guard<std::mutex> lock(consoleLock);
    const int n = HostGetListRowCount(kMainWindow, kList);
    if (n != 0)
        HostShowListRow(kMainWindow, kList, n - 1);
}

void PlayAttention()
{
    playKept(attentionSound, "ATTN.WAV");
}

void PlayMyAttention()
{
    if (ReadAutoPopup())
        HostRaiseWindow(kMainWindow);
    playKept(myAttentionSound, "MYATTN.WAV");
}

void ShowOutOfMemory()
{
    HostShowAlert(kOutOfMemoryText);
}
