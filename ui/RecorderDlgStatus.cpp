// What the running main window shows: the display's frames, the duration, lost frames, the time
// left on the disk, and the notices of a recording or an input the core lost.
#include <wx/button.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstdio>

#include "record/DiskSpace.h"
#include "record/RecordTexts.h"
#include "record/TakeTexts.h"
#include "ui/DialogLook.h"
#include "ui/DisplayView.h"
#include "ui/DurationLabel.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/RecorderDlg.h"

using qh::CRecorderDlg;

using qh::ui::CMessageBox;

using qh::CDisplayFrame;
using qh::CFrameHandoff;

namespace {

// How long after the core stopped a recording a device loss counts as the same event.
constexpr auto kSameNoticeWindow = std::chrono::seconds(1);
// Sound queued for the disk, beyond what the writer lets gather before it writes, at which the
// status line says the disk is behind.
constexpr double kBehindSeconds = 1.0;

constexpr char kNoSoundStatus[] = "No sound comes from the input";

}  // namespace

void CRecorderDlg::OnFrameReady() {
    if (m_bClosed)
        return;
    PollLostFrames();
    PollTimeLeft();
    CFrameHandoff& handoff = m_display.Handoff();
    if (const CDisplayFrame* frame = handoff.TakeLatest()) {
        // Once both views go straight onto the screen the display thread puts their frames
        // itself, and the UI thread is woken only for what is left to it.
        if (m_pMeterView != nullptr && !m_presenter.Adopted()) {
            m_pMeterView->ShowFrame(frame->meter);
            m_pSpectrumView->ShowFrame(frame->spectrum);
            if (m_pMeterView->IsDirect() && m_pSpectrumView->IsDirect())
                m_presenter.Adopt(m_pMeterView, m_pSpectrumView,
                                  dynamic_cast<qh::ui::CDurationLabel*>(m_staticDuration),
                                  &m_state.m_bRecording, m_pRecordMark);
        }
        // A frame drawn before a stop may arrive after it: once stopped, the label keeps the
        // length of the finished file that the stop put there.
        if (frame->bDuration && m_state.m_bRecording == 1)
            ShowDurationText(frame->szDuration);
        // Only an open input can fall silent: with none (the user was told it could not be
        // opened) the status keeps what it says.
        ShowInputSilent(frame->bNoInput && m_state.InputOpen());
        // The phase the display thread put with this frame, if it put it.
        RefreshRecordIndicator(frame->bBlinkOn);
    }
}

void CRecorderDlg::PollLostFrames() {
    if (!m_state.m_pWaveIn)
        return;
    const std::uint64_t lost = m_state.LostFrames();
    if (lost <= m_nLostSeen)
        return;
    m_nLostSeen = lost;
    if (m_state.m_bRecording == 1) {
        if (lost > m_nLostAtRecordStart)
            m_staticStatus->SetLabel(WritingStatus(lost - m_nLostAtRecordStart));
    } else {
        m_staticStatus->SetLabel(
            wxString::Format("%llu frames lost", static_cast<unsigned long long>(lost)));
    }
}

void CRecorderDlg::ShowInputSilent(bool bSilent) {
    if (bSilent == m_bInputSilent)
        return;
    m_bInputSilent = bSilent;
    if (m_state.m_bRecording == 1) {
        const std::uint64_t lost = m_state.LostFrames();
        m_staticStatus->SetLabel(
            WritingStatus(lost > m_nLostAtRecordStart ? lost - m_nLostAtRecordStart : 0));
        return;
    }
    if (m_state.Finishing())
        return;
    if (bSilent) {
        // A notice shown before (say, that the remembered input is gone) comes back after.
        m_strBeforeSilence = m_staticStatus->GetLabel();
        m_staticStatus->SetLabel(kNoSoundStatus);
    } else if (m_staticStatus->GetLabel() == kNoSoundStatus) {
        m_staticStatus->SetLabel(m_strBeforeSilence);
    }
}

void CRecorderDlg::ShowIdleStatus() {
    // While silent, the usual status is what comes back with the sound.
    m_strBeforeSilence = m_state.m_bMp3Lost == 1 ? qh::texts::kMp3UnavailableStatus : "Ready";
    // The last recording's fills stay in view until the next one.
    if (!m_state.Finishing() && !m_state.WriterRunning() && m_state.FilledFrames() > 0 &&
        !m_state.FillStatus().empty())
        m_strBeforeSilence += ": " + wxString::FromUTF8(m_state.FillStatus().c_str());
    m_staticStatus->SetLabel(m_bInputSilent ? wxString(kNoSoundStatus) : m_strBeforeSilence);
}

void CRecorderDlg::PollTimeLeft() {
    const auto now = std::chrono::steady_clock::now();
    if (m_state.m_bRecording != 1) {
        if (m_state.Finishing() && now >= m_timeLeftChecked) {
            m_timeLeftChecked = now + std::chrono::seconds(1);
            ShowFinishing();
        }
        return;
    }
    // The lag is looked at every frame, so that a stall shows from its first second; the
    // disk's free space about once a second.
    const bool behindChanged = MeasureBehind();
    const bool leftChanged = now >= m_timeLeftChecked && MeasureTimeLeft();
    // Armed with a start time, the minutes to go change the line.
    bool handsFreeChanged = false;
    if (m_state.HandsFree()) {
        const wxString head = HandsFreeStatus();
        handsFreeChanged = head != m_strHandsFreeShown;
    }
    if (!behindChanged && !leftChanged && !handsFreeChanged)
        return;
    const std::uint64_t lost = m_state.LostFrames();
    m_staticStatus->SetLabel(
        WritingStatus(lost > m_nLostAtRecordStart ? lost - m_nLostAtRecordStart : 0));
}

bool CRecorderDlg::MeasureTimeLeft() {
    m_timeLeftChecked = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    const double seconds = m_state.SecondsLeftOnDisk();
    wxString text;
    if (seconds >= 0 && m_state.Armed())
        text = wxString::FromUTF8(qh::texts::RoomFor(seconds).c_str());
    else if (seconds >= qh::diskspace::kWarnSeconds)
        text = qh::diskspace::LeftText(seconds);
    else if (seconds >= 0)
        text = "only " + qh::diskspace::LeftText(seconds) + " on the disk!";
    // A disk whose syncs take too long: what a power cut would take is more than a few seconds.
    const double unsafe = m_state.SecondsNotDurable();
    if (unsafe > CRecorderState::kUnsafeSeconds)
        text += wxString::Format("%s%.0f s not yet safe on the disk", text.empty() ? "" : ", ",
                                 unsafe);
    if (text == m_strTimeLeft)
        return false;
    m_strTimeLeft = text;
    return true;
}

wxString CRecorderDlg::WithWritingPath(const wxString& before, const wxString& after) const {
    const wxString path = qh::ui::FromNative(m_sWritingPath.c_str());
    // Measured with the line's own font: a line that wraps covers the Spectrum frame below and
    // pushes the time left out of sight. The field above shows the whole path.
    const int room = m_staticStatus->GetSize().x;
    auto width = [&](const wxString& t) { return m_staticStatus->GetTextExtent(t).x; };
    if (width(before + path + after) <= room)
        return before + path + after;
    const wxString ellipsis = wxString::FromUTF8("\u2026");
    // The most characters of the path, kept half from its start and half from its end.
    std::size_t fits = 0;
    std::size_t tooMany = path.length();
    auto shortened = [&](std::size_t keep) {
        return path.Left((keep + 1) / 2) + ellipsis + path.Right(keep / 2);
    };
    while (tooMany - fits > 1) {
        const std::size_t keep = (fits + tooMany) / 2;
        if (width(before + shortened(keep) + after) <= room)
            fits = keep;
        else
            tooMany = keep;
    }
    return before + shortened(fits) + after;
}

bool CRecorderDlg::MeasureBehind() {
    // The writer normally holds its batch and a period of capture: a second queued beyond that
    // is a disk that has stopped taking sound.
    // Looked at every frame: the text is made only when the whole seconds change.
    const double queued = m_state.SecondsQueued();
    const int seconds = queued >= m_state.WriterBatchSeconds() + kBehindSeconds
                            ? static_cast<int>(std::floor(queued))
                            : 0;
    if (seconds == m_nBehindShown)
        return false;
    m_nBehindShown = seconds;
    m_strBehind = seconds > 0 ? wxString::Format("the disk is %d s behind", seconds) : wxString();
    return true;
}

wxString CRecorderDlg::WritingStatus(std::uint64_t nLost) const {
    wxString text;
    const std::int64_t before = m_state.PreRecordedFrames();
    if (before > 0) {
        const double seconds = static_cast<double>(before) / m_state.m_nSampleRate;
        text += seconds < 1.0 ? wxString::Format(" (%.1f s from before Record)", seconds)
                              : wxString::Format(" (%.0f s from before Record)", seconds);
    }
    if (nLost > 0)
        text += wxString::Format(" (%llu frames lost)", static_cast<unsigned long long>(nLost));
    if (m_bInputSilent)
        text += " (no sound comes from the input)";
    // While the disk is behind, the time left on it matters less than that it takes nothing.
    if (!m_strBehind.empty())
        text += wxString::FromUTF8(" \u2014 ") + m_strBehind;
    else if (!m_strTimeLeft.empty())
        text += wxString::FromUTF8(" \u2014 ") + m_strTimeLeft;
    if (!m_strInputGone.empty())
        text += wxString::FromUTF8(" \u2014 ") + m_strInputGone;
    if (m_state.HandsFree() && (m_state.Armed() || !m_strTake.empty())) {
        // The take's number and file (or what the armed recorder waits for) come first.
        const wxString head = HandsFreeStatus();
        const_cast<CRecorderDlg*>(this)->m_strHandsFreeShown = head;
        return head + text;
    }
    return WithWritingPath("Writing to ", text);
}

void CRecorderDlg::ShowFinishing() {
    m_btnRecord->SetLabel("Record");
    RefreshRecordIndicator();  // no longer recording: black, while the disk catches up
    wxString before;
    wxString after;
    if (m_bGivingUp) {
        before = "Closing: no longer waiting for the disk, finishing ";
        after = " with what it holds";
    } else if (m_bCloseWaiting) {
        before = "Closing once ";
        after = wxString::Format(
            " is finished: the disk is slow, %.0f s of sound still to write "
            "(close again to stop waiting)",
            m_state.SecondsQueued() + 0.5);
    } else {
        before = "Finishing ";
        after = wxString::Format(": the disk is slow, %.0f s of sound still to write",
                                 m_state.SecondsQueued() + 0.5);
    }
    const wxString text = WithWritingPath(before, after);
    if (m_staticStatus->GetLabel() != text)
        m_staticStatus->SetLabel(text);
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
    m_state.WaitForFinish();  // the writer's last word is out; its thread ends
    if (m_bCloseWaiting) {
        // The close waited for this: it goes on, and no box holds it up.
        if (!text.empty())
            std::fprintf(stderr, "quaverhound: %s\n", text.c_str());
        FinishClose();
        return;
    }
    ShowDuration(nFrames);  // what the finished file holds
    ShowRecordingState();
    m_state.m_meter.ResetClip();
    if (!text.empty())
        ShowMessage(text.c_str());
}

void CRecorderDlg::ShowDuration(std::int64_t nFrames) {
    char text[32];
    m_state.FormatDuration(nFrames, text, sizeof(text));
    ShowDurationText(text);
}

void CRecorderDlg::ShowDurationText(const char* pszText) {
    // A new label lays the window out again: only when the text changed. The display thread
    // may have put newer texts in the label since the UI thread last did, so the label's own
    // text is what counts.
    if (m_sDurationShown == pszText && m_staticDuration->GetLabel() == pszText)
        return;
    m_sDurationShown = pszText;
    if (m_staticDuration->GetLabel() != pszText)
        m_staticDuration->SetLabel(wxString::FromAscii(pszText));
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
        gone + " is gone; " +
        (m_state.m_bRecording == 1 ? "the recording goes on" : "capture goes on") +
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
    if (m_state.m_bRecording == 0) {
        ShowDuration(m_state.m_nFramesWritten);  // what the finished file holds
        m_state.m_nFramesWritten = 0;
        ShowRecordingState();
        m_state.m_meter.ResetClip();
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
    if (m_state.m_pWaveIn && *m_state.m_pWaveIn->OpenDeviceName() != '\0')
        message += " Lost input: " + qh::ui::FromNative(m_state.m_pWaveIn->OpenDeviceName()) + ".";
    ShowNotice(message);
    CMessageBox::Run(this, message, wxOK | wxICON_WARNING);
}

void CRecorderDlg::ShowNotice(const wxString& text) {
    // A notice is longer than the usual status: it takes the line's second row too.
    m_staticStatus->SetLabel(text);
    m_staticStatus->Wrap(m_staticStatus->GetSize().x);
}
