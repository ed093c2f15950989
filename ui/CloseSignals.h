// SIGINT, SIGTERM and SIGHUP become a close request of the main window: the handler only sets
// a flag, and the window polls it on its own thread, so no toolkit call ever runs inside a
// signal handler.
#pragma once

namespace qh::ui {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP. Returns false when one failed.
bool InstallCloseSignals();

// A close request from outside the window's own controls that is not a signal (the end of the
// desktop session): queued like a signal, so it takes the same careful way.
void RequestClose();

// True while a close request waits.
bool CloseSignalPending();

// True once for each arrival of a close request (the flag is cleared by the call).
bool TakeCloseSignal();

}  // namespace qh::ui
