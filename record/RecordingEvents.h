// What the recording core tells its listener (the window, a test, a probe), and the two answers
// it asks of it. The core holds one listener, given before the first InitCore or Open and kept
// until the core is destroyed; it never owns it.
//
// Threads. Each event says where it is called. Those from the writer, capture or driver thread
// come with no lock of the core's held, and the listener must return promptly without calling
// back into the core's start, stop or capture operations there (StopRecording, PrepareCapture,
// an Open or Close of m_pWaveIn): those wait for the very thread that is calling. A window hands
// such an event to its UI thread (a post, a queued call) and acts there. Reading the core's
// atomics and copying the texts is fine on any thread.
//
// Texts. Every const char* lives only for the call: copy it to keep it.
//
// Lifetimes. The listener must outlive every thread of the core that may call it: capture
// closed and the writer ended (StopRecording, or a finish reported by OnStopFinished, then
// WaitForFinish). The core's destructor calls no event: a listener that is part of a larger
// object may already be gone by then.
//
// Every event has a default that does what a core with nobody listening does (no overwrite,
// nothing shown), so a listener names only the events it needs and a new event is one more
// function here, called by the core where it happens.
#pragma once

#include <cstdint>

#include "record/TakePlan.h"

namespace qh {

class IRecordingEvents {
public:
    // UI thread, inside StartRecording: the file at pszPath exists; true writes over it. The
    // default keeps it (the recording does not start).
    virtual bool AskOverwrite(const char* /*pszPath*/) { return false; }
    // UI thread, inside StartRecording, StopRecording or StopRecordingWithin: a message for the
    // user (a file that cannot be created, a path without a file name, a format that can no
    // longer be offered, what a finished recording lost). The listener may show it modally.
    virtual void ShowMessage(const char* /*pszText*/) {}

    // The recording ended by itself: a write failed (writer thread) or the capture device was
    // lost while recording (driver thread, just before OnCaptureLost). Its file is finished and
    // closed, m_nFramesWritten holds the frames it kept, and pszText says what happened.
    virtual void OnRecordingStopped(const char* /*pszText*/) {}
    // The capture device was lost, after any recording was ended. Driver thread. The device
    // stays open until the next PrepareCapture or Close, which the listener does on its own
    // thread.
    virtual void OnCaptureLost() {}
    // Of two inputs, one went away (which: 0 the first, 1 the second; pszName its list name)
    // and the recording goes on with the other. Driver thread.
    virtual void OnInputLost(int /*which*/, const char* /*pszName*/) {}
    // A finish that StopRecordingWithin handed to the writer is done: the file is closed and
    // holds nFrames; pszText is the message about it ("" when none). Writer thread; Finishing()
    // is already false.
    virtual void OnStopFinished(std::int64_t /*nFrames*/, const char* /*pszText*/) {}

    // A hands-free recording (start on sound or at a time, stop after, new file every).
    // Armed: waiting for its first take or, after one ended, the next. UI thread inside
    // StartRecording, else writer thread.
    virtual void OnTakesArmed() {}
    // A take's file is open: its number (1 for the recording's first), the file, what started
    // it and, for a start time found passed, how late. Writer thread.
    virtual void OnTakeStarted(int /*nTake*/, const char* /*pszPath*/,
                               qh::takes::ECause /*cause*/, std::int64_t /*nLateByMs*/) {}
    // The take goes on in a new file ("New file every"). Writer thread.
    virtual void OnTakeNewFile(int /*nTake*/, const char* /*pszPath*/) {}
    // A take's file is finished and holds nFrames. bFinal: the recording ended with it ("Stop
    // after" of a take by hand or by the clock), m_bRecording already clear. Writer thread.
    virtual void OnTakeEnded(int /*nTake*/, const char* /*pszPath*/, std::int64_t /*nFrames*/,
                             bool /*bFinal*/) {}

protected:
    ~IRecordingEvents() = default;  // the core never deletes its listener
};

}  // namespace qh
