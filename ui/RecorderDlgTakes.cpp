// The window's side of a hands-free recording: what the status line says while armed and in
// each take, and the core's news of takes starting and ending, handed to the UI thread.
#include "record/TakeTexts.h"
#include "ui/PathText.h"
#include "ui/RecorderDlg.h"

using qh::CRecorderDlg;
using qh::takes::ECause;

wxString CRecorderDlg::HandsFreeStatus() const {
    if (!m_state.Armed())
        return m_strTake + (m_strTakeNote.empty() ? wxString() : " (" + m_strTakeNote + ")");
    const qh::takes::ITakeClock& clock = qh::takes::SystemTakeClock();
    std::string text;
    if (m_countdown.Armed() && m_countdown.MsToGo(clock) > 0)
        text = qh::texts::StartsAt(m_countdown.Minute(), m_countdown.MsToGo(clock));
    else if (m_state.m_takeSettings.bStartOnSound)
        text = qh::texts::WaitingForSound(m_state.m_takeSettings.nLevelDb);
    else
        text = qh::texts::StartsAt(m_countdown.Minute(), 0);
    return wxString::FromUTF8(text.c_str());
}

void CRecorderDlg::OnTakesArmed() {
    CallAfter([this] {
        if (m_bClosed || m_state.m_bRecording == 0)
            return;
        m_strTake.clear();
        m_strTakeNote.clear();
        ShowRecordingState();
    });
}

void CRecorderDlg::OnTakeStarted(int nTake, const char* pszPath, ECause cause,
                                 std::int64_t nLateByMs) {
    std::string title = qh::texts::TakeStatus(nTake, pszPath);
    std::string note;
    if (cause == ECause::ClockLate)
        note = qh::texts::StartedLate(m_state.m_takeSettings.nStartAtMinute, nLateByMs);
    std::string path = pszPath;
    CallAfter([this, title, path, note] { ShowTake(title, path, note); });
}

void CRecorderDlg::OnTakeNewFile(int nTake, const char* pszPath) {
    std::string title = qh::texts::TakeStatus(nTake, pszPath);
    std::string path = pszPath;
    CallAfter([this, title, path] { ShowTake(title, path, ""); });
}

void CRecorderDlg::OnTakeEnded(int, const char*, std::int64_t nFrames, bool bFinal) {
    if (bFinal)
        CallAfter([this, nFrames] { ShowTakesFinished(nFrames); });
}

void CRecorderDlg::ShowTake(const std::string& title, const std::string& path,
                            const std::string& note) {
    if (m_bClosed || m_state.m_bRecording == 0)
        return;
    m_strTake = wxString::FromUTF8(title.c_str());
    m_strTakeNote = wxString::FromUTF8(note.c_str());
    m_sWritingPath = path;
    m_display.RestartBlink();
    ShowRecordingState();
}

void CRecorderDlg::ShowTakesFinished(std::int64_t nFrames) {
    if (m_bClosed)
        return;
    // "Stop after" ended a take by hand or by the clock: the recorder stops as for Stop.
    if (m_state.m_bRecording == 0) {
        m_state.StopRecording();  // joins the writer, which has finished the file
        ShowDuration(nFrames);
        m_state.m_nFramesWritten = 0;
        ShowRecordingState();
        m_state.m_meter.ResetClip();
    }
}
