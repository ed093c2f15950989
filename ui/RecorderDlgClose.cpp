// The main window's end: the close sequence, the one way the window ends, and the close requests
// that arrive as signals (answered even under a nested dialog or popup menu).
#include <wx/menu.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ui/CloseSignals.h"
#include "ui/RecorderDlg.h"
#include "ui/ToolkitGaps.h"

using qh::CRecorderDlg;

namespace {

// How often a pending close signal is looked for.
constexpr int kCloseRetryMs = 100;
// A close that waits for the disk: how often it looks, how long a close request from outside
// (a signal, the session's end: nobody there to ask twice) waits before giving up, and how
// long a give-up waits for a blocked write to be cut short.
constexpr int kCloseWaitTickMs = 100;
constexpr auto kOutsideWait = std::chrono::seconds(5);
constexpr auto kGiveUpWait = std::chrono::seconds(3);

}  // namespace

CRecorderDlg::~CRecorderDlg() {
    // The state's own destructor, which runs next, stops and closes the capture device before
    // the window goes away.
    UnwatchCloseSignals();
    m_closeRetryTimer.Stop();
    m_closeWaitTimer.Stop();
}

void CRecorderDlg::OnClose(wxCloseEvent&) {
    // A second request (a signal during the sequence, a click after it) finds nothing to do,
    // unless the close waits for the disk: then it stops waiting.
    if (m_bClosed)
        return;
    const bool fromOutside = m_bCloseFromOutside;
    m_bCloseFromOutside = false;
    if (fromOutside)
        m_bCloseRequested = true;  // nobody there to answer a box about the settings' save
    if (m_bCloseWaiting) {
        GiveUpWaiting();
        return;
    }
    if (m_bCloseStarted)
        return;  // a request during the steps below
    m_bCloseStarted = true;
    UnwatchCloseSignals();
    m_closeRetryTimer.Stop();

    // The recording first: nothing the settings' save may have to say holds up its file.
    if (m_state.m_bRecording == 1)
        OnRecord();
    if (m_state.Finishing()) {
        // The file is finished before the program ends; meanwhile the window stays live (the
        // meter, the menus, a second close request) and says what it waits for. Close
        // requests stay watched: a second one gives up waiting.
        m_bCloseWaiting = true;
        m_closeDeadline = fromOutside ? std::chrono::steady_clock::now() + kOutsideWait
                                      : std::chrono::steady_clock::time_point::max();
        ShowFinishing();
        m_closeWaitTimer.Start(kCloseWaitTickMs);
        WatchCloseSignals();
        return;
    }
    FinishClose();
}

void CRecorderDlg::CloseBeforeTheSessionEnds() {
    if (m_bClosed)
        return;
    // A nested dialog or menu still runs a handler that the close would free the state under:
    // the close request goes the usual way, through it.
    bool nested = m_pOpenPopup != nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dlg = dynamic_cast<wxDialog*>(w);
        nested |= dlg != nullptr && dlg != this && dlg->IsModal();
    }
    if (nested) {
        qh::ui::RequestClose();
        return;
    }
    if (!m_bCloseStarted) {
        m_bCloseFromOutside = true;
        Close(true);
    }
    // What the close's ticks would wait for, waited for here: nobody uses the window now.
    const auto deadline = std::chrono::steady_clock::now() + kOutsideWait;
    while ((m_state.Finishing() || m_state.WriterRunning()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!m_state.Finishing() && !m_state.WriterRunning())
        FinishClose();
}

void CRecorderDlg::OnCloseWaitTick() {
    if (m_bClosed)
        return;
    if (!m_state.Finishing() && !m_state.WriterRunning()) {
        // The writer is done; its report may still be on its way, and finds the window closed.
        FinishClose();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_bGivingUp) {
        // A write blocked in the system returns when cut short; one that is not cut short (a
        // disk's driver) holds the writer, and so the blocks and the file, for as long as the
        // disk keeps it. Nothing may be freed under it: the process ends without freeing,
        // and the file keeps the sizes of its last refresh (less than a second behind).
        m_state.InterruptWriter();
        if (now >= m_closeDeadline) {
            std::fprintf(stderr,
                         "quaverhound: the disk does not answer; ending without waiting for "
                         "%s\n",
                         m_sWritingPath.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        return;
    }
    if (now >= m_closeDeadline)
        GiveUpWaiting();
    else
        ShowFinishing();
}

void CRecorderDlg::GiveUpWaiting() {
    if (m_bGivingUp)
        return;
    m_bGivingUp = true;
    m_closeDeadline = std::chrono::steady_clock::now() + kGiveUpWait;
    m_state.AbandonFinish();
    ShowFinishing();
}

void CRecorderDlg::FinishClose() {
    if (m_bClosed)
        return;
    m_bClosed = true;
    m_closeWaitTimer.Stop();
    m_closeRetryTimer.Stop();
    // From here on a close request answers a box about a failed save, as it answers every
    // other box (OnCloseSignal), and starts nothing again.
    WatchCloseSignals();
    m_state.WaitForFinish();  // done by now: joins the writer
    // The settings next, before anything that may wait on the system: at the session's end
    // the process is ended as soon as the system's last message about it has been answered,
    // and closing the input lets messages through meanwhile.
    SaveSettings();
    CloseCapture();
    StopDisplayThread();
    UnwatchCloseSignals();
    m_state.FreeBlocks();

    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void CRecorderDlg::StopDisplayThread() {
    m_services.pDisplay->Stop(m_display);
    m_frameWake.Destroy();
}

void CRecorderDlg::WatchCloseSignals() {
    qh::ui::WatchCloseSignals([](void* user) { static_cast<CRecorderDlg*>(user)->OnCloseSignal(); },
                              this);
    // A request that came before the watch.
    if (qh::ui::CloseSignalPending())
        m_closeRetryTimer.StartOnce(kCloseRetryMs);
}

void CRecorderDlg::UnwatchCloseSignals() {
    qh::ui::UnwatchCloseSignals();
}

void CRecorderDlg::OnCloseSignal() {
    if (!qh::ui::CloseSignalPending())
        return;
    if (m_bClosed) {
        // The close sequence waits for nothing but the box about a failed save: the request
        // answers it, and the sequence goes on to the end.
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dlg = dynamic_cast<wxDialog*>(w);
            if (dlg != nullptr && dlg != this && dlg->IsModal()) {
                qh::ui::TakeCloseSignal();
                dlg->EndModal(wxID_CANCEL);
            }
        }
        return;
    }
    // A dialog opened from one of our handlers is still running (Configuration, a question):
    // closing now would free the state under that handler, which carries on once the dialog
    // returns. Answer the dialog with Cancel first and close on a later tick, after the
    // handler has finished.
    bool nested = false;
    // A popup menu waits for the user in a loop of its own, as a dialog does.
    if (m_pOpenPopup != nullptr) {
        qh::ui::DismissPopupMenu(*m_pOpenPopup);
        nested = true;
    }
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dlg = dynamic_cast<wxDialog*>(w);
        if (dlg != nullptr && dlg != this && dlg->IsModal()) {
            dlg->EndModal(wxID_CANCEL);
            nested = true;
        }
    }
    if (nested) {
        m_closeRetryTimer.StartOnce(kCloseRetryMs);
        return;
    }
    qh::ui::TakeCloseSignal();
    m_bCloseFromOutside = true;
    Close(true);
}
