// What the running main window shows: the display's frames, the duration, lost frames, the time
// left on the disk, and the notices of a recording or an input the core lost.
#include <wx/button.h>
#include <wx/stattext.h>

#include "record/DiskSpace.h"
#include "ui/DialogLook.h"
#include "ui/DisplayView.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/RecorderDlg.h"

using qh::ui::CMessageBox;

using qh::CDisplayFrame;
using qh::CFrameHandoff;

namespace {

// How long after the core stopped a recording a device loss counts as the same event.
constexpr auto kSameNoticeWindow = std::chrono::seconds(1);

}  // namespace

void CRecorderDlg::OnFrameReady() {
    if (m_bClosed)
        return;
    PollLostFrames();
    PollTimeLeft();
    CFrameHandoff& handoff = m_display.Handoff();
    if (const CDisplayFrame* frame = handoff.TakeLatest()) {
        if (m_pMeterView != nullptr) {
            m_pMeterView->Show(frame->meter);
            m_pSpectrumView->Show(frame->spectrum);
        }
        // A frame drawn before a stop may arrive after it: once stopped, the label keeps the
        // length of the finished file that the stop put there.
        if (frame->bDuration && m_bRecording == 1)
            ShowDurationText(frame->szDuration);
    }
    // The blink phase changed: the record indicator is repainted (nothing else changes).
    if (handoff.TakeRepaintRequest())
        RefreshRecordIndicator();
}

void CRecorderDlg::PollLostFrames() {
    if (!m_pWaveIn)
        return;
    const std::uint64_t lost = LostFrames();
    if (lost <= m_nLostSeen)
        return;
    m_nLostSeen = lost;
    if (m_bRecording == 1) {
        if (lost > m_nLostAtRecordStart)
            m_staticStatus->SetLabel(WritingStatus(lost - m_nLostAtRecordStart));
    } else {
        m_staticStatus->SetLabel(
            wxString::Format("%llu frames lost", static_cast<unsigned long long>(lost)));
    }
}

void CRecorderDlg::PollTimeLeft() {
    const auto now = std::chrono::steady_clock::now();
    if (m_bRecording != 1) {
        if (Finishing() && now >= m_timeLeftChecked) {
            m_timeLeftChecked = now + std::chrono::seconds(1);
            ShowFinishing();
        }
        return;
    }
    if (now < m_timeLeftChecked)
        return;
    if (!MeasureTimeLeft())
        return;
    const std::uint64_t lost = LostFrames();
    m_staticStatus->SetLabel(
        WritingStatus(lost > m_nLostAtRecordStart ? lost - m_nLostAtRecordStart : 0));
}

bool CRecorderDlg::MeasureTimeLeft() {
    m_timeLeftChecked = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    const double seconds = SecondsLeftOnDisk();
    wxString text;
    if (seconds >= qh::diskspace::kWarnSeconds)
        text = qh::diskspace::LeftText(seconds);
    else if (seconds >= 0)
        text = "only " + qh::diskspace::LeftText(seconds) + " on the disk!";
    if (text == m_strTimeLeft)
        return false;
    m_strTimeLeft = text;
    return true;
}

wxString CRecorderDlg::WritingStatus(std::uint64_t nLost) const {
    wxString text = "Writing to " + qh::ui::FromNative(m_sWritingPath.c_str());
    const std::int64_t before = PreRecordedFrames();
    if (before > 0) {
        const double seconds = static_cast<double>(before) / m_nSampleRate;
        text += seconds < 1.0 ? wxString::Format(" (%.1f s from before Record)", seconds)
                              : wxString::Format(" (%.0f s from before Record)", seconds);
    }
    if (nLost > 0)
        text += wxString::Format(" (%llu frames lost)", static_cast<unsigned long long>(nLost));
    if (!m_strTimeLeft.empty())
        text += wxString::FromUTF8(" \u2014 ") + m_strTimeLeft;
    if (!m_strInputGone.empty())
        text += wxString::FromUTF8(" \u2014 ") + m_strInputGone;
    return text;
}

void CRecorderDlg::ShowFinishing() {
    m_btnRecord->SetLabel("Record");
    m_staticStatus->SetLabel(wxString::Format(
        "Finishing %s: the disk is slow, %.0f s of sound still to write",
        qh::ui::FromNative(m_sWritingPath.c_str()), SecondsQueued() + 0.5));
    m_timeLeftChecked = std::chrono::steady_clock::now() + std::chrono::seconds(1);
}

void CRecorderDlg::OnStopFinished(std::int64_t nFrames, const char* pszText) {
    // Writer thread: the text is copied, the window is left to the UI thread.
    std::string text = pszText != nullptr ? pszText : "";
    CallAfter([this, nFrames, text] { ShowStopFinished(nFrames, text); });
}

void CRecorderDlg::ShowStopFinished(std::int64_t nFrames, const std::string& text) {
    if (m_bClosed)
        return;
    WaitForFinish();  // the writer's last word is out; its thread ends
    ShowDuration(nFrames);  // what the finished file holds
    ShowRecordingState();
    m_meter.ResetClip();
    if (!text.empty())
        ShowMessage(text.c_str());
}

void CRecorderDlg::ShowDuration(std::int64_t nFrames) {
    char text[32];
    FormatDuration(nFrames, text, sizeof(text));
    ShowDurationText(text);
}

void CRecorderDlg::ShowDurationText(const char* pszText) {
    // A new label lays the window out again: only when the text changed.
    if (m_sDurationShown != pszText) {
        m_sDurationShown = pszText;
        m_staticDuration->SetLabel(wxString::FromAscii(pszText));
    }
}

void CRecorderDlg::OnRecordingStopped(const char* pszText) {
    // Capture thread: the text is copied, the window is left to the UI thread.
    std::string text = pszText != nullptr ? pszText : "";
    CallAfter([this, text] { ShowStoppedByCore(text); });
}

void CRecorderDlg::OnCaptureLost() {
    CallAfter(&CRecorderDlg::ShowCaptureLost);
}

void CRecorderDlg::OnInputLost(int which, const char* pszName) {
    std::string name = pszName != nullptr ? pszName : "";
    CallAfter([this, which, name] { ShowInputLost(which, name); });
}

void CRecorderDlg::ShowInputLost(int which, const std::string& name) {
    if (m_bClosed)
        return;
    const wxString gone = name.empty() ? wxString(which == 0 ? "The input" : "The second input")
                                       : qh::ui::FromNative(name.c_str());
    const wxString message =
        gone + " is gone; " + (m_bRecording == 1 ? "the recording goes on" : "capture goes on") +
        " with the other input, with silence in its place.";
    m_strInputGone = gone + " is gone";
    ShowNotice(message);
    CMessageBox::Run(this, message, wxOK | wxICON_WARNING);
}

void CRecorderDlg::ShowStoppedByCore(const std::string& text) {
    if (m_bClosed)
        return;
    // The file is finished and closed; the window stops as for Stop, unless the user has
    // already begun the next recording.
    if (m_bRecording == 0) {
        ShowDuration(m_nFramesWritten);  // what the finished file holds
        m_nFramesWritten = 0;
        ShowRecordingState();
        m_meter.ResetClip();
    }
    m_bStopNoticeShown = true;
    m_stopNoticeTime = std::chrono::steady_clock::now();
    const wxString message = qh::ui::FromNative(text.c_str());
    ShowNotice(message);
    CMessageBox::Run(this, message, wxOK | wxICON_WARNING);
}

void CRecorderDlg::ShowCaptureLost() {
    if (m_bClosed)
        return;
    // A recording it ended has told the user already, naming the file.
    if (m_bStopNoticeShown &&
        std::chrono::steady_clock::now() - m_stopNoticeTime < kSameNoticeWindow) {
        m_bStopNoticeShown = false;
        return;
    }
    wxString message = "The capture device was lost. Choose an input in Configuration to carry on.";
    if (m_pWaveIn && *m_pWaveIn->OpenDeviceName() != '\0')
        message += " Lost input: " + qh::ui::FromNative(m_pWaveIn->OpenDeviceName()) + ".";
    ShowNotice(message);
    CMessageBox::Run(this, message, wxOK | wxICON_WARNING);
}

void CRecorderDlg::ShowNotice(const wxString& text) {
    // A notice is longer than the usual status: it takes the line's second row too.
    m_staticStatus->SetLabel(text);
    m_staticStatus->Wrap(m_staticStatus->GetSize().x);
}
