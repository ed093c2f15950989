// The main window's start: construction, the initialisation steps in their order, and opening
// and closing the capture device.
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <cstdio>

#include "state/RecorderSettings.h"
#include "ui/CloseSignals.h"
#include "ui/DialogLook.h"
#include "ui/DisplayView.h"
#include "ui/HyperLink.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/RecorderDlg.h"
#include "ui/Resource.h"
#include "ui/SkinArt.h"
#include "ui/ToolkitGaps.h"

using qh::CHyperLink;
using qh::CRecorderDlg;
using qh::CRecorderState;
using qh::CWaveIn;

using qh::ui::CDisplayView;
using qh::ui::CMessageBox;
using qh::ui::CUiWake;
using qh::ui::SRecorderServices;
using qh::ui::SetUpMakerLink;

using qh::NormaliseMp3Bitrate;

using qh::CDisplayLoop;

CRecorderDlg::CRecorderDlg(CWaveInDriver& driver, const SRecorderServices& services,
                           wxWindow* pParent)
    : m_state(driver, this, services.core),
      m_closeRetryTimer(this, kCloseRetryTimerId),
      m_closeWaitTimer(this, kCloseWaitTimerId),
      m_services(services) {
    // No caption, no frame: the skin draws its own title zone and border.
    Create(pParent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
           wxBORDER_NONE | wxDIALOG_NO_PARENT | wxTAB_TRAVERSAL | wxMINIMIZE_BOX);
    qh::ui::MakeTaskBarWindow(this);
    SetIcons(qh::ui::MakeAppIcon());
    SetFont(qh::ui::MakeTemplateFont(this));
    CreateControls();
    qh::ui::ApplyDialogColours(this);
    // Escape never ends the window; only the close sequence does.
    SetEscapeId(wxID_NONE);
    m_state.m_pFormat = &qh::DefaultRecordingFormat();

    Bind(wxEVT_INIT_DIALOG, &CRecorderDlg::OnInitDialogEvent, this);
    Bind(wxEVT_CLOSE_WINDOW, &CRecorderDlg::OnClose, this);
    Bind(wxEVT_PAINT, &CRecorderDlg::OnPaint, this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnCloseSignal(); }, kCloseRetryTimerId);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnCloseWaitTick(); }, kCloseWaitTimerId);
    Bind(wxEVT_BUTTON, &CRecorderDlg::OnRecordButton, this, IDC_RECORD);
    Bind(wxEVT_CHAR_HOOK, &CRecorderDlg::OnCharHook, this);
    for (const qh::SRecordingFormat& format : qh::kRecordingFormats)
        Bind(
            wxEVT_RADIOBUTTON, [this, &format](wxCommandEvent&) { OnFormatRadio(format); },
            m_formatRadios[qh::FormatIndex(format)]->GetId());
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSetPath(); }, IDC_SET_PATH);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnConfiguration(); }, ID_CONFIGURATION);
    // The skin: click zones, popup menus and their commands, the "?" button.
    BindSkinInput();
    // Nothing is drawn for a window nobody sees.
    qh::ui::WatchVisibility(
        this,
        [](void* pUser, bool bHidden) {
            static_cast<CRecorderDlg*>(pUser)->m_display.SetHidden(bHidden);
        },
        this);
    CentreOnScreen();
}

void CRecorderDlg::OnInitDialogEvent(wxInitDialogEvent& event) {
    event.Skip();  // the base's data transfer and UI update
    if (!OnInitDialog()) {
        ShowMessage("Not enough memory to start the recorder");
        m_bClosed = true;  // nothing was started that a close would have to stop
        CallAfter([this] {
            if (IsModal())
                EndModal(wxID_ABORT);
        });
    }
}

bool CRecorderDlg::OnInitDialog() {
    // From here on a close request is answered, even while a message box of the start-up is
    // up (the capture device may be missing); it takes effect once the initialisation is over.
    WatchCloseSignals();

    // The capture object, the fixed format, the block, the analyser, the meter's level
    // source and the state's defaults.
    if (!m_state.InitState())
        return false;

    m_fontDuration = qh::ui::MakeFont(this, "Tahoma", 20);
    m_staticDuration->SetFont(m_fontDuration);
    qh::ui::FitLabel(m_staticDuration);
    m_staticDuration->Refresh();

    SetUpSiteLink();
    SetTitle("Quaverhound");

    LoadSettings();
    char inputNote[CWaveIn::kDeviceKeyBytes + 128];
    const bool remembered = m_state.FindRememberedInput(inputNote, sizeof(inputNote));
    m_bInitialising = true;
    OpenCapture();
    m_bInitialising = false;
    if (!remembered)
        ShowNotice(qh::ui::FromNative(inputNote));
    ShowPath();

    m_state.m_nMp3Bitrate = NormaliseMp3Bitrate(m_state.m_nMp3Bitrate);
    // A remembered format the encoder cannot serve gives way to the default.
    if (LoadEncoder() != 0 ||
        InitEncoder(m_state.m_nSampleRate, m_state.m_nMp3Bitrate, m_state.m_nChannels) != 0 ||
        !m_state.m_pFormat.load()->CanOffer(m_state))
        m_state.m_pFormat = &qh::DefaultRecordingFormat();

    UpdateFormatRadios();
    StartDisplayThread();

    m_btnRecord->SetFocus();
    return true;
}

void CRecorderDlg::SetUpSiteLink() {
    SetUpMakerLink(
        CHyperLink::Attach(m_linkSite),
        "/quaverhound/?utm_source=principale&utm_medium=quaverhound&utm_campaign=executable");
}

void CRecorderDlg::LoadSettings() {
    if (m_services.pSettings != nullptr)
        m_services.pSettings->Load(m_state);
}

void CRecorderDlg::SaveSettings() {
    if (m_services.pSettings == nullptr)
        return;
    std::string error;
    if (m_services.pSettings->Save(m_state, error) || m_bSaveFailureShown)
        return;
    // Once: the next save meets the same disk, and the user knows by then.
    m_bSaveFailureShown = true;
    const std::string text = "Unable to save the settings to " + m_services.pSettings->Where() +
                             ": " + error + ". They hold for this run only.";
    // At close the message also goes to the program's output: a close request answers the box,
    // and a close that was one itself (a signal, the session's end) shows none, since nobody
    // may be there to answer it.
    if (m_bClosed) {
        std::fprintf(stderr, "quaverhound: %s\n", text.c_str());
        if (m_bCloseRequested || qh::ui::CloseSignalPending())
            return;
    }
    CMessageBox::Run(this, qh::ui::FromNative(text.c_str()), wxOK | wxICON_WARNING);
}

int CRecorderDlg::LoadEncoder() {
    return m_services.pEncoder->Load(m_state.m_encoder);
}

int CRecorderDlg::InitEncoder(int nSampleRate, int nBitrate, int nChannels) {
    return m_services.pEncoder->Init(m_state.m_encoder, nSampleRate, nBitrate, nChannels);
}

bool CRecorderDlg::IsEncoderReady() const {
    return m_state.m_encoder.IsReady() != 0;
}

void CRecorderDlg::StartDisplayThread() {
    // The images at their places, sized as the display thread draws them.
    if (m_pMeterView == nullptr) {
        const CRect& m = CDisplayLoop::kMeterRect;
        m_pMeterView = new CDisplayView(this, wxPoint(m.left, m.top), m.Width(), m.Height());
        m_pSpectrumView =
            new CDisplayView(this, wxPoint(CDisplayLoop::kSpectrumLeft, CDisplayLoop::kSpectrumTop),
                             m_state.m_spectrum.GetSize() / 2, m_state.m_nSpectrumHeight);
    }
    // The hook runs on the display thread: it only wakes the UI thread.
    m_frameWake.Create([](void* pUser) { static_cast<CRecorderDlg*>(pUser)->OnFrameReady(); },
                       this);
    m_display.SetInputs(m_state.DisplayInputs());
    m_display.SetPresenter(&m_presenter);
    m_display.SetFrameReadyHook([](void* pUser) { static_cast<const CUiWake*>(pUser)->Signal(); },
                                &m_frameWake);
    // The status the window polls at the blink's flips rides on the UI thread's next wake-up.
    m_display.SetFrameSoonHook(
        [](void* pUser) { static_cast<const CUiWake*>(pUser)->SignalSoon(); }, &m_frameWake);
    m_services.pDisplay->Start(m_display);
}

void CRecorderDlg::OpenCapture() {
    // Both callbacks receive the state, whatever else the window is.
    m_state.PrepareCapture();
    m_nLostSeen = 0;
    // Closed meanwhile (Configuration), it has not fallen silent: its first block is awaited.
    m_state.m_blockHistory.RestartWait();
    m_strInputGone.clear();
    if (m_state.m_pWaveIn->Open(m_state.m_nDeviceId) != 0) {
        ShowCaptureFault("Unable to open driver in");
        return;
    }
    if (m_state.m_bSecondMissing) {
        // The second input chosen is not in the list now: the first is recorded alone.
        m_strInputGone = qh::ui::FromNative(m_state.m_szSecondDeviceName) + " is not there";
        ShowNotice(m_strInputGone + "; recording the input alone");
    }
    if (m_state.m_pWaveIn->Start() != 0)
        ShowCaptureFault("Unable to start driver in");
}

void CRecorderDlg::ShowCaptureFault(const char* text) {
    if (!m_bInitialising) {
        ShowMessage(text);
        return;
    }
    // While the window initialises it is not on screen yet. A box shown now would have no
    // parent on screen to stay above (a Wayland compositor drops the link), and the window,
    // mapped after it, would cover it: it waits until the window runs.
    CallAfter([this, text] { ShowMessage(text); });
}

void CRecorderDlg::CloseCapture() {
    if (!m_state.m_pWaveIn)
        return;
    m_state.m_pWaveIn->Stop();
    m_state.m_pWaveIn->Close();
}
