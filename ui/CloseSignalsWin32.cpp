// Close requests on Windows: Ctrl+C, Ctrl+Break and the closing of the console the program was
// started from, and the end of the session (through RequestClose). The console's handler runs on
// a thread of its own that the system starts for it; it sets the flag and wakes the UI thread.
#include "ui/CloseSignals.h"

#include <windows.h>

#include <atomic>

#include "ui/UiWake.h"

namespace qh::ui {

namespace {
std::atomic<bool> g_bCloseRequest{false};
// The UI thread's wake-up while a watch is on; the handler thread only signals it.
CUiWake g_wake;
std::atomic<const CUiWake*> g_pWake{nullptr};

void Wake() {
    if (const CUiWake* wake = g_pWake.load(std::memory_order_acquire))
        wake->Signal();
}

BOOL WINAPI OnConsoleEvent(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        RequestClose();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the process once this returns (or after a few seconds): the time is
        // the window's to finish the file and save the settings; the program's own end ends
        // this thread with it.
        RequestClose();
        Sleep(10000);
        return TRUE;
    default:
        return FALSE;
    }
}
}  // namespace

bool InstallCloseSignals() {
    // A program of the window subsystem started from a console gets no console of its own; the
    // one it was started from is where Ctrl+C is pressed.
    AttachConsole(ATTACH_PARENT_PROCESS);
    return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

void RequestClose() {
    g_bCloseRequest.store(true, std::memory_order_release);
    Wake();
}

bool CloseSignalPending() {
    return g_bCloseRequest.load(std::memory_order_acquire);
}

bool TakeCloseSignal() {
    return g_bCloseRequest.exchange(false, std::memory_order_acq_rel);
}

bool WatchCloseSignals(void (*pfn)(void* pUser), void* pUser) {
    UnwatchCloseSignals();
    if (!g_wake.Create(pfn, pUser))
        return false;
    g_pWake.store(&g_wake, std::memory_order_release);
    return true;
}

void UnwatchCloseSignals() {
    g_pWake.store(nullptr, std::memory_order_release);
    g_wake.Destroy();
}

}  // namespace qh::ui
