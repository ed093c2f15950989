// SIGINT, SIGTERM and SIGHUP become a close request of the main window: the handler only sets
// a flag, and the window polls it on its own thread, so no toolkit call ever runs inside a
// signal handler.
#pragma once

namespace qh::ui {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP. Returns false when one failed.
bool InstallCloseSignals();

// True once for each arrival of a close signal (the flag is cleared by the call).
bool TakeCloseSignal();

}  // namespace qh::ui
