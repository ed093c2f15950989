// The main window's commands: Record/Stop (button, Enter), Configuration, the format radios, and
// the state they leave on the controls.
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>

#include "record/PathRules.h"
#include "record/RecordTexts.h"
#include "ui/ConfigDlg.h"
#include "ui/DialogLook.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/RecorderDlg.h"
#include "ui/ToolkitGaps.h"

using qh::CConfigDlg;
using qh::CRecorderDlg;

using qh::ui::CMessageBox;

using qh::texts::kPathTooLong;

namespace {

// How long Stop waits for the disk before it leaves the last blocks and the file to the writer
// and tells the user so: a disk that answers is far quicker, a stalled one may take seconds.
constexpr int kStopWaitMs = 300;

}  // namespace

void CRecorderDlg::OnRecord() {
    // The last recording's file is still being finished: the next one waits for it.
    if (m_state.m_bRecording == 0 && m_state.Finishing())
        return;
    if (m_state.m_bRecording == 0) {
        // Without an input a recording would be an empty file that only looks like one.
        if (!m_state.InputOpen()) {
            ShowMessage(qh::texts::kNoInput);
            return;
        }
        const std::string typed = EditedPath();
        if (!PathIsStorable(typed))
            return;
        // Losses before this recording do not count against it.
        m_nLostAtRecordStart = m_state.LostFrames();
        m_nLostSeen = m_nLostAtRecordStart;
        const CRecorderState::StartResult started = m_state.StartRecording(typed.c_str());
        if (started == CRecorderState::StartResult::FormatUnavailable)
            ShowRecordingState();  // the radios and the status line show MP3 gone
        if (started != CRecorderState::StartResult::Started)
            return;
        // "Set" may choose the next path while this one is written.
        m_sWritingPath = m_state.m_szPath;
        m_strTake.clear();
        m_strTakeNote.clear();
        m_countdown.Disarm();
        if (m_state.HandsFree() && m_state.m_takeSettings.nStartAtMinute != qh::takes::kNoStartTime)
            m_countdown.Arm(qh::takes::SystemTakeClock(), m_state.m_takeSettings.nStartAtMinute);
        m_strTimeLeft.clear();
        m_strBehind.clear();
        m_nBehindShown = 0;
        MeasureTimeLeft();  // shown from the start, then about once a second
        m_bStopNoticeShown = false;
        ShowPath();
        // The indicator turns on at the display's next tick.
        m_display.RestartBlink();
        ShowRecordingState();
        m_state.m_meter.ResetClip();
    } else {
        std::int64_t frames = -1;
        if (m_state.StopRecordingWithin(kStopWaitMs, frames) ==
            CRecorderState::StopResult::Finishing) {
            ShowFinishing();
            return;
        }
        if (frames >= 0)
            ShowDuration(frames);
        ShowRecordingState();
        m_state.m_meter.ResetClip();
    }
}

void CRecorderDlg::OnRecordButton(wxCommandEvent&) {
    if (!m_bClosed)
        OnRecord();
}

void CRecorderDlg::OnCharHook(wxKeyEvent& event) {
    // Enter records or stops from anywhere in the window, the path edit included; each
    // key-down counts, auto-repeated ones too.
    const int key = event.GetKeyCode();
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        if (!m_bClosed)
            OnRecord();
        return;
    }
    // Escape never ends the window, nor does anything in its controls.
    if (key == WXK_ESCAPE)
        return;
    event.Skip();
}

void CRecorderDlg::OnConfiguration() {
    if (m_bClosed || m_state.m_bRecording == 1 || m_state.Finishing())
        return;
    CloseCapture();

    CConfigDlg dlg(nullptr);
    dlg.m_nSelection = m_state.m_nDeviceId;
    dlg.m_nPreRecordSeconds = m_state.m_nPreRecordSeconds;
    dlg.m_nSecondSelection = m_state.m_pWaveIn->FindSecond(m_state.m_szSecondDeviceName);
    dlg.m_bSideBySide = m_state.m_twoInputs == qh::TwoInputMode::Split;
    dlg.m_takes = m_state.m_takeSettings;
    // The second input is kept by its lasting name, or by the device's own where there is none.
    dlg.m_bSecondOffered =
        m_state.m_pWaveIn->GetNumDevs() > 1 && *m_state.m_pWaveIn->GetSecondKey(1) != '\0';
    // The count is asked again after every name: a device may come or go meanwhile.
    for (int i = 0; i < m_state.m_pWaveIn->GetNumDevs(); ++i)
        dlg.AddName(m_state.m_pWaveIn->GetDeviceName(i));
    if (dlg.ShowModal() == wxID_OK) {
        m_state.m_nDeviceId = dlg.m_nSelection;
        m_state.m_nPreRecordSeconds =
            dlg.m_nPreRecordSeconds;  // the reopened capture keeps as many
        // From the list just read: the place may change, the lasting name does not.
        std::snprintf(m_state.m_szDeviceName, sizeof(m_state.m_szDeviceName), "%s",
                      m_state.m_pWaveIn->GetDeviceKey(m_state.m_nDeviceId));
        m_state.m_bDeviceNameRefused = false;
        std::snprintf(m_state.m_szSecondDeviceName, sizeof(m_state.m_szSecondDeviceName), "%s",
                      dlg.m_nSecondSelection > 0
                          ? m_state.m_pWaveIn->GetSecondKey(dlg.m_nSecondSelection)
                          : "");
        m_state.m_twoInputs = dlg.m_bSideBySide ? qh::TwoInputMode::Split : qh::TwoInputMode::Mix;
        m_state.m_takeSettings = dlg.m_takes;
    }

    SaveSettings();
    OpenCapture();
}

void CRecorderDlg::OnFormatRadio(const qh::SRecordingFormat& format) {
    if (m_state.m_bRecording == 1 || !format.CanOffer(m_state)) {
        UpdateFormatRadios();
        return;
    }
    // What the user typed counts: switching the format never throws a typed path away.
    if (!TakeTypedPath()) {
        UpdateFormatRadios();
        return;
    }
    if (!qh::paths::WithExtension(m_state.m_szPath, format.pszExtension, m_state.m_szPath)) {
        ShowMessage(kPathTooLong);
        UpdateFormatRadios();
        return;
    }
    m_state.m_pFormat = &format;
    ShowPath();
}

void CRecorderDlg::ShowRecordingState() {
    UpdateFormatRadios();
    if (m_state.m_bRecording == 1) {
        m_staticStatus->SetLabel(WritingStatus(0));
        m_btnRecord->SetLabel("Stop");
    } else {
        ShowIdleStatus();
        m_btnRecord->SetLabel("Record");
    }
    RefreshRecordIndicator();
    Refresh(false);
}

void CRecorderDlg::UpdateFormatRadios() {
    bool on[qh::kFormatCount];
    bool focusLeaves = false;
    for (std::size_t i = 0; i < qh::kFormatCount; ++i) {
        on[i] = m_state.m_bRecording == 0 && qh::kRecordingFormats[i].CanOffer(m_state);
        focusLeaves = focusLeaves || (!on[i] && qh::ui::IsFocusOfItsWindow(m_formatRadios[i]));
    }
    // A focused control that is disabled leaves its window with no focus at all under GTK, and
    // then no key reaches the window: Record, which Enter stands for, takes the focus first.
    if (focusLeaves)
        m_btnRecord->SetFocus();
    for (std::size_t i = 0; i < qh::kFormatCount; ++i)
        m_formatRadios[i]->Enable(on[i]);
    // Checking one radio of the group unchecks the others.
    m_formatRadios[qh::FormatIndex(*m_state.m_pFormat.load())]->SetValue(true);
}

bool CRecorderDlg::AskOverwrite(const char* pszPath) {
    return AskYesNo(qh::texts::OverwriteQuestion(pszPath).c_str());
}

bool CRecorderDlg::AskYesNo(const char* text) {
    return CMessageBox::Run(this, qh::ui::FromNative(text), wxYES_NO | wxICON_QUESTION) == wxID_YES;
}

void CRecorderDlg::ShowMessage(const char* text) {
    // What the stop at close has to say (the silence filled in, a failed finish) goes to the
    // log: no box holds up a close, which nobody may be there to answer (a signal, the end of
    // the session).
    if (m_bCloseStarted) {
        std::fprintf(stderr, "quaverhound: %s\n", text);
        return;
    }
    CMessageBox::Run(this, qh::ui::FromNative(text), wxOK);
}
