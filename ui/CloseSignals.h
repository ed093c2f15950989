// SIGINT, SIGTERM and SIGHUP become a close request of the main window: the handler only sets
// a flag and writes a byte into a pipe, and the window watches the pipe on its own thread, so
// no toolkit call ever runs inside a signal handler and nothing polls while no signal comes.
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

// The read end of the pipe that becomes readable when a close request arrives (non-blocking),
// or -1 when no pipe could be made. Made on the first call.
int CloseSignalFd();

// Empties the pipe; the flag above still says whether a request waits.
void DrainCloseSignalFd();

}  // namespace qh::ui
