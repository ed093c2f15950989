// Requests from outside the window to close it become a close request of the main window. On
// POSIX systems these are SIGINT, SIGTERM and SIGHUP: the handler only sets a flag and writes a
// byte into a pipe that the main loop watches, so no toolkit call ever runs inside a signal
// handler and nothing polls while no signal comes. On Windows they are Ctrl+C, Ctrl+Break and
// the console's closing in a console start: the console's handler thread sets the flag and
// posts a wake-up to the UI thread.
#pragma once

namespace qh::ui {

// Installs the handlers (SIGINT, SIGTERM and SIGHUP; the console's on Windows). Returns false
// when one failed.
bool InstallCloseSignals();

// A close request from outside the window's own controls that is not a signal (the end of the
// desktop session): queued like a signal, so it takes the same careful way.
void RequestClose();

// True while a close request waits.
bool CloseSignalPending();

// True once for each arrival of a close request (the flag is cleared by the call).
bool TakeCloseSignal();

// UI thread: calls pfn(pUser) on the UI thread after close requests arrive (several may make one
// call), until UnwatchCloseSignals. Returns false when no watch could be made. One watch at a
// time.
bool WatchCloseSignals(void (*pfn)(void* pUser), void* pUser);
void UnwatchCloseSignals();

}  // namespace qh::ui
