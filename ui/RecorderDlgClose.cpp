// The main window's end: the close sequence, the one way the window ends, and the close requests
// that arrive as signals (answered even under a nested dialog or popup menu).
#include <wx/menu.h>

#include "ui/CloseSignals.h"
#include "ui/GtkHooks.h"
#include "ui/RecorderDlg.h"

namespace {

// How often a pending close signal is looked for.
constexpr int kCloseRetryMs = 100;

}  // namespace

CRecorderDlg::~CRecorderDlg() {
    // The state's own destructor, which runs next, stops and closes the capture device before
    // the window goes away.
    UnwatchCloseSignals();
    m_closeRetryTimer.Stop();
}

void CRecorderDlg::OnClose(wxCloseEvent&) {
    // A second request (a signal during the sequence, a click after it) finds nothing to do.
    if (m_bClosed)
        return;
    m_bClosed = true;
    m_closeRetryTimer.Stop();

    // The recording first: nothing the settings' save may have to say holds up its file.
    if (m_bRecording == 1)
        OnRecord();
    // The file is finished before the program ends, however slow the disk.
    WaitForFinish();
    CloseCapture();
    StopDisplayThread();
    // The close signals are still watched: a request answers a box about a failed save, as it
    // answers every other box.
    SaveSettings();
    UnwatchCloseSignals();
    FreeBlocks();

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
    m_bCloseRequested = true;
    Close(true);
}
