#include "ui/RecorderDlg.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>

#include "app/Settings.h"
#include "record/DiskSpace.h"
#include "record/PathRules.h"
#include "record/RecordTexts.h"
#include "settings/ProfileStore.h"
#include "ui/CloseSignals.h"
#include "ui/ConfigDlg.h"
#include "ui/DialogLook.h"
#include "ui/DisplayView.h"
#include "ui/DurationLabel.h"
#include "ui/GtkHooks.h"
#include "ui/HyperLink.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/Resource.h"
#include "ui/SkinArt.h"

using qh::ui::DuRect;

namespace {

// The window's client area in dialog units; 456 x 323 pixels at 96 dpi.
constexpr DuRect kClientDu{0, 0, 304, 199};

// How often a pending close signal is looked for.
constexpr int kCloseRetryMs = 100;

// How long after the core stopped a recording a device loss counts as the same event.
constexpr auto kSameNoticeWindow = std::chrono::seconds(1);

using qh::texts::kPathTooLong;
// The settings file keeps the path on one line of its own.
constexpr char kPathLineBreak[] =
    "The path holds a line break, which the settings cannot keep. Choose another name.";

bool HasLineBreak(const std::string& path) {
    return path.find_first_of("\r\n") != std::string::npos;
}

// The format radios take no part in tab traversal: only 1000, 1001, 1007 and 1010 are stops.
class CNoTabRadioButton : public wxRadioButton {
public:
    using wxRadioButton::wxRadioButton;
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

enum class Kind { PushButton, Edit, Static, GroupBox, AutoRadio, Bitmap };

struct ControlSpec {
    Kind kind;
    int id;
    const char* text;
    DuRect du;  // for a bitmap only x and y count: it takes the size of its image
    int bitmap;
};

// Template 102, in template order, which is also the tab order.
const ControlSpec kTemplate[] = {
    {Kind::PushButton, IDC_RECORD, "Record", {7, 40, 47, 30}, 0},
    {Kind::Edit, IDC_PATH, "", {44, 17, 186, 12}, 0},
    {Kind::Static, wxID_ANY, "File name :", {7, 19, 34, 8}, 0},
    {Kind::GroupBox, wxID_ANY, "Spectrum", {7, 94, 245, 79}, 0},
    {Kind::Static, wxID_ANY, "LEFT", {20, 111, 19, 9}, 0},
    {Kind::Static, wxID_ANY, "RIGHT", {19, 142, 27, 9}, 0},
    {Kind::GroupBox, wxID_ANY, "Duration", {65, 37, 136, 33}, 0},
    {Kind::Static, IDC_DURATION, "00:00:00:000", {95, 47, 90, 17}, 0},
    {Kind::AutoRadio, IDC_RADIO_MP3, "MP3", {209, 58, 29, 8}, 0},
    {Kind::AutoRadio, IDC_RADIO_WAV, "WAV", {209, 45, 31, 8}, 0},
    {Kind::Static, IDC_STATUS, "Ready", {7, 74, 242, 19}, 0},
    {Kind::PushButton, IDC_ENCODER_HELP, "?", {242, 57, 10, 10}, 0},
    {Kind::Static, IDC_LINK_SITE, kMakerSite, {62, 176, 132, 8}, 0},
    {Kind::Bitmap, wxID_ANY, nullptr, {291, 3, 0, 0}, IDB_CLOSE},
    {Kind::Static, wxID_ANY, "Quaverhound", {14, 2, 86, 8}, 0},
    {Kind::Bitmap, wxID_ANY, nullptr, {282, 3, 0, 0}, IDB_MINIMIZE},
    {Kind::PushButton, IDC_SET_PATH, "Set", {232, 17, 19, 13}, 0},
    {Kind::Bitmap, wxID_ANY, nullptr, {0, 2, 0, 0}, IDB_LOGO},
};

wxBitmap SkinBitmap(int id) {
    switch (id) {
        case IDB_CLOSE:
            return qh::ui::MakeCloseGlyph();
        case IDB_MINIMIZE:
            return qh::ui::MakeMinimizeGlyph();
        default:
            return qh::ui::MakeLogo();
    }
}

}  // namespace

CRecorderDlg::CRecorderDlg(CWaveInDriver& driver, wxWindow* pParent)
    : CRecorderState(driver), m_closeRetryTimer(this) {
    // No caption, no frame: the skin draws its own title zone and border.
    Create(pParent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
           wxBORDER_NONE | wxDIALOG_NO_PARENT | wxTAB_TRAVERSAL | wxMINIMIZE_BOX);
    qh::ui::MakeTaskBarWindow(this);
    SetIcons(qh::ui::MakeAppIcon());
    SetFont(qh::ui::MakeTemplateFont(this));
    SetClientSize(qh::ui::DuToWindow(this, kClientDu).GetSize());
    CreateControls();
    qh::ui::ApplyDialogColours(this);
    // Escape never ends the window; only the close sequence does.
    SetEscapeId(wxID_NONE);
    m_bMp3 = 0;

    Bind(wxEVT_INIT_DIALOG, &CRecorderDlg::OnInitDialogEvent, this);
    Bind(wxEVT_CLOSE_WINDOW, &CRecorderDlg::OnClose, this);
    Bind(wxEVT_PAINT, &CRecorderDlg::OnPaint, this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnCloseSignal(); }, m_closeRetryTimer.GetId());
    Bind(wxEVT_BUTTON, &CRecorderDlg::OnRecordButton, this, IDC_RECORD);
    Bind(wxEVT_CHAR_HOOK, &CRecorderDlg::OnCharHook, this);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnRadioWav(); }, IDC_RADIO_WAV);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnRadioMp3(); }, IDC_RADIO_MP3);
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

CRecorderDlg::~CRecorderDlg() {
    // The state's own destructor, which runs next, stops and closes the capture device before
    // the window goes away.
    UnwatchCloseSignals();
    m_closeRetryTimer.Stop();
}

void CRecorderDlg::CreateControls() {
    const wxFont font = GetFont();
    bool firstRadio = true;
    for (const ControlSpec& c : kTemplate) {
        const wxRect r = qh::ui::DuToWindow(this, c.du);
        const wxString text = wxString::FromUTF8(c.text != nullptr ? c.text : "");
        wxWindow* w = nullptr;
        switch (c.kind) {
            case Kind::PushButton:
                w = new wxButton(this, c.id, text, r.GetPosition(), r.GetSize());
                break;
            case Kind::Edit:
                w = new wxTextCtrl(this, c.id, text, r.GetPosition(), r.GetSize(), wxBORDER_SUNKEN);
                break;
            case Kind::Static:
                if (c.id == IDC_DURATION)
                    w = new CDurationLabel(this, c.id, text, r.GetPosition(), r.GetSize(),
                                           wxST_NO_AUTORESIZE | wxALIGN_LEFT);
                else
                    w = new wxStaticText(this, c.id, text, r.GetPosition(), r.GetSize(),
                                         wxST_NO_AUTORESIZE | wxALIGN_LEFT);
                break;
            case Kind::GroupBox:
                w = new wxStaticBox(this, c.id, text, r.GetPosition(), r.GetSize());
                break;
            case Kind::AutoRadio:
                w = new CNoTabRadioButton(this, c.id, text, r.GetPosition(), r.GetSize(),
                                          firstRadio ? wxRB_GROUP : 0);
                firstRadio = false;
                break;
            case Kind::Bitmap: {
                const wxBitmap bmp = SkinBitmap(c.bitmap);
                w = new wxStaticBitmap(this, wxID_ANY, bmp, r.GetPosition(),
                                       FromDIP(bmp.GetSize()));
                break;
            }
        }
        w->SetFont(font);
        if (c.kind == Kind::Static)
            qh::ui::FitLabel(w);
    }
    m_btnRecord = wxStaticCast(FindWindow(IDC_RECORD), wxButton);
    m_editPath = wxStaticCast(FindWindow(IDC_PATH), wxTextCtrl);
    m_staticStatus = wxStaticCast(FindWindow(IDC_STATUS), wxStaticText);
    m_staticDuration = wxStaticCast(FindWindow(IDC_DURATION), wxStaticText);
    m_linkSite = wxStaticCast(FindWindow(IDC_LINK_SITE), wxStaticText);
    m_radioMp3 = wxStaticCast(FindWindow(IDC_RADIO_MP3), wxRadioButton);
    m_radioWav = wxStaticCast(FindWindow(IDC_RADIO_WAV), wxRadioButton);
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

    // The capture object, the fixed format, the two blocks, the analyser, the meter's level
    // source and the state's defaults.
    if (!InitState())
        return false;

    m_fontDuration = qh::ui::MakeFont(this, "Tahoma", 20);
    m_staticDuration->SetFont(m_fontDuration);
    qh::ui::FitLabel(m_staticDuration);
    m_staticDuration->Refresh();

    SetUpSiteLink();
    SetTitle("Quaverhound");

    LoadSettings();
    char inputNote[CWaveIn::kDeviceKeyBytes + 128];
    const bool remembered = FindRememberedInput(inputNote, sizeof(inputNote));
    m_bInitialising = true;
    OpenCapture();
    m_bInitialising = false;
    if (!remembered)
        ShowNotice(qh::ui::FromNative(inputNote));
    ShowPath();

    m_nMp3Bitrate = NormaliseMp3Bitrate(m_nMp3Bitrate);
    if (LoadEncoder() != 0)
        m_bMp3 = 0;
    else if (InitEncoder(m_nSampleRate, m_nMp3Bitrate, m_nChannels) != 0)
        m_bMp3 = 0;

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
    if (m_pStore != nullptr)
        LoadRecorderSettings(*this, *m_pStore, &m_refusedSettings);
}

void CRecorderDlg::SaveSettings() {
    if (m_pStore == nullptr)
        return;
    std::string error;
    if (SaveRecorderSettings(*this, *m_pStore, &m_refusedSettings, &error) || m_bSaveFailureShown)
        return;
    // Once: the next save meets the same disk, and the user knows by then.
    m_bSaveFailureShown = true;
    const std::string text = "Unable to save the settings to " + m_pStore->GetPath() + ": " +
                             error + ". They hold for this run only.";
    CMessageBox::Run(this, qh::ui::FromNative(text.c_str()), wxOK | wxICON_WARNING);
}

int CRecorderDlg::LoadEncoder() {
    // By full path beside the executable: the library search path is never consulted.
    return m_encoder.Load() == 0 ? 0 : 1;
}

int CRecorderDlg::InitEncoder(int nSampleRate, int nBitrate, int nChannels) {
    return m_encoder.Init(nSampleRate, nBitrate, nChannels) == 0 ? 0 : 1;
}

bool CRecorderDlg::IsEncoderReady() const {
    return m_encoder.IsReady() != 0;
}

void CRecorderDlg::StartDisplayThread() {
    // The images at their places, sized as the display thread draws them.
    if (m_pMeterView == nullptr) {
        const CRect& m = CDisplayLoop::kMeterRect;
        m_pMeterView = new CDisplayView(this, wxPoint(m.left, m.top), m.Width(), m.Height());
        m_pSpectrumView =
            new CDisplayView(this, wxPoint(CDisplayLoop::kSpectrumLeft, CDisplayLoop::kSpectrumTop),
                             m_spectrum.GetSize() / 2, m_nSpectrumHeight);
    }
    // The hook runs on the display thread: it only wakes the UI thread.
    m_frameWake.Create([](void* pUser) { static_cast<CRecorderDlg*>(pUser)->OnFrameReady(); },
                       this);
    m_display.SetInputs(DisplayInputs());
    m_display.SetFrameReadyHook([](void* pUser) { static_cast<const CUiWake*>(pUser)->Signal(); },
                                &m_frameWake);
    m_display.Start();
}

void CRecorderDlg::StopDisplayThread() {
    m_display.Stop();
    m_frameWake.Destroy();
}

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
    if (m_bRecording != 1)
        return;
    const auto now = std::chrono::steady_clock::now();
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

void CRecorderDlg::OpenCapture() {
    // Both callbacks receive the state, whatever else the window is.
    PrepareCapture();
    m_nLostSeen = 0;
    if (m_pWaveIn->Open(m_nDeviceId) != 0) {
        ShowCaptureFault("Unable to open driver in");
        return;
    }
    if (m_pWaveIn->Start() != 0)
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
    if (!m_pWaveIn)
        return;
    m_pWaveIn->Stop();
    m_pWaveIn->Close();
}

void CRecorderDlg::OnClose(wxCloseEvent&) {
    // A second request (a signal during the sequence, a click after it) finds nothing to do.
    if (m_bClosed)
        return;
    m_bClosed = true;
    UnwatchCloseSignals();
    m_closeRetryTimer.Stop();

    SaveSettings();
    if (m_bRecording == 1)
        OnRecord();
    CloseCapture();
    StopDisplayThread();
    FreeBlocks();

    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void CRecorderDlg::OnConfiguration() {
    if (m_bClosed || m_bRecording == 1)
        return;
    CloseCapture();

    CConfigDlg dlg(nullptr);
    dlg.m_nSelection = m_nDeviceId;
    dlg.m_nPreRecordSeconds = m_nPreRecordSeconds;
    // The count is asked again after every name: a device may come or go meanwhile.
    for (int i = 0; i < m_pWaveIn->GetNumDevs(); ++i)
        dlg.AddName(m_pWaveIn->GetDeviceName(i));
    if (dlg.ShowModal() == wxID_OK) {
        m_nDeviceId = dlg.m_nSelection;
        m_nPreRecordSeconds = dlg.m_nPreRecordSeconds;  // the reopened capture keeps as many
        // From the list just read: the place may change, the lasting name does not.
        std::snprintf(m_szDeviceName, sizeof(m_szDeviceName), "%s",
                      m_pWaveIn->GetDeviceKey(m_nDeviceId));
    }

    SaveSettings();
    OpenCapture();
}

void CRecorderDlg::OnRecord() {
    if (m_bRecording == 0) {
        // Without an input a recording would be an empty file that only looks like one.
        if (!InputOpen()) {
            ShowMessage(qh::texts::kNoInput);
            return;
        }
        const std::string typed = EditedPath();
        if (!PathIsStorable(typed))
            return;
        // Losses before this recording do not count against it.
        m_nLostAtRecordStart = LostFrames();
        m_nLostSeen = m_nLostAtRecordStart;
        const StartResult started = StartRecording(typed.c_str());
        if (started == StartResult::Mp3Unavailable)
            ShowRecordingState();  // the radios and the status line show MP3 gone
        if (started != StartResult::Started)
            return;
        // "Set" may choose the next path while this one is written.
        m_sWritingPath = m_szPath;
        m_strTimeLeft.clear();
        MeasureTimeLeft();  // shown from the start, then about once a second
        m_bStopNoticeShown = false;
        ShowPath();
        ShowRecordingState();
        // The indicator turns on at the display's next tick.
        m_display.RestartBlink();
        m_meter.ResetClip();
    } else {
        const std::int64_t frames = StopRecording();
        if (frames >= 0)
            ShowDuration(frames);
        ShowRecordingState();
        m_meter.ResetClip();
    }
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

void CRecorderDlg::ShowPath() {
    m_shownPath.Set(m_szPath);
    m_editPath->ChangeValue(m_shownPath.Text());
}

std::string CRecorderDlg::EditedPath() const {
    return m_shownPath.BytesOf(m_editPath->GetValue());
}

bool CRecorderDlg::PathIsStorable(const std::string& path) {
    if (!qh::paths::Fits(path)) {
        ShowMessage(kPathTooLong);
        return false;
    }
    if (HasLineBreak(path)) {
        ShowMessage(kPathLineBreak);
        return false;
    }
    return true;
}

bool CRecorderDlg::TakeTypedPath() {
    const std::string typed = EditedPath();
    if (!PathIsStorable(typed))
        return false;
    std::memcpy(m_szPath, typed.c_str(), typed.size() + 1);
    return true;
}

void CRecorderDlg::OnRadioWav() {
    if (m_bRecording == 1)
        return;
    // What the user typed counts: switching the format never throws a typed path away.
    if (!TakeTypedPath()) {
        UpdateFormatRadios();
        return;
    }
    if (!qh::paths::WithExtension(m_szPath, qh::paths::kWavExtension, m_szPath)) {
        ShowMessage(kPathTooLong);
        UpdateFormatRadios();
        return;
    }
    m_bMp3 = 0;
    ShowPath();
}

void CRecorderDlg::OnRadioMp3() {
    if (m_bRecording == 1 || !IsEncoderReady()) {
        UpdateFormatRadios();
        return;
    }
    if (!TakeTypedPath()) {
        UpdateFormatRadios();
        return;
    }
    if (!qh::paths::WithExtension(m_szPath, qh::paths::kMp3Extension, m_szPath)) {
        ShowMessage(kPathTooLong);
        UpdateFormatRadios();
        return;
    }
    ShowPath();
    m_bMp3 = 1;
}

void CRecorderDlg::OnSetPath() {
    if (m_bClosed)
        return;
    const qh::paths::Parts parts = qh::paths::Split(m_szPath);
    const std::string initialName(parts.stem);
    // The folder without its last slash, as the dialog takes it.
    const std::string folder(
        parts.folder.substr(0, parts.folder.empty() ? 0 : parts.folder.size() - 1));

    // The dialog hands these to GTK as bytes again: the lossless form, not the shown one.
    wxFileDialog dlg(this, "Save As", qh::ui::PathText(folder), qh::ui::PathText(initialName),
                     "Wav file (*.wav)|*.wav|MP3 (*.mp3)|*.mp3", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    dlg.SetFilterIndex(0);
    if (dlg.ShowModal() != wxID_OK)
        return;
    // wxGTK gives no full path through GetPath() in every case; these two it always has.
    wxString dir = dlg.GetDirectory();
    if (!dir.empty() && !dir.EndsWith("/"))
        dir += "/";
    char chosen[kPathBytes];
    const std::string path = qh::ui::PathBytes(dir + dlg.GetFilename());
    if (!PathIsStorable(path))
        return;
    std::memcpy(chosen, path.c_str(), path.size() + 1);
    const int filter = dlg.GetFilterIndex();
    if ((filter == 0 && !qh::paths::WithExtension(chosen, qh::paths::kWavExtension, chosen)) ||
        (filter == 1 && !qh::paths::WithExtension(chosen, qh::paths::kMp3Extension, chosen))) {
        ShowMessage(kPathTooLong);
        return;
    }
    std::memcpy(m_szPath, chosen, sizeof(m_szPath));
    ShowPath();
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

bool CRecorderDlg::AskOverwrite(const char* pszPath) {
    return AskYesNo(qh::texts::OverwriteQuestion(pszPath).c_str());
}

void CRecorderDlg::OnRecordingStopped(const char* pszText) {
    // Capture thread: the text is copied, the window is left to the UI thread.
    std::string text = pszText != nullptr ? pszText : "";
    CallAfter([this, text] { ShowStoppedByCore(text); });
}

void CRecorderDlg::OnCaptureLost() {
    CallAfter(&CRecorderDlg::ShowCaptureLost);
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

void CRecorderDlg::OnRecordButton(wxCommandEvent&) {
    if (!m_bClosed)
        OnRecord();
}

void CRecorderDlg::ShowRecordingState() {
    UpdateFormatRadios();
    if (m_bRecording == 1) {
        m_staticStatus->SetLabel(WritingStatus(0));
        m_btnRecord->SetLabel("Stop");
    } else {
        m_staticStatus->SetLabel(m_bMp3Lost == 1 ? qh::texts::kMp3UnavailableStatus : "Ready");
        m_btnRecord->SetLabel("Record");
    }
    Refresh(false);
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
    return text;
}

void CRecorderDlg::UpdateFormatRadios() {
    const bool wavOn = m_bRecording == 0;
    const bool mp3On = m_bRecording == 0 && IsEncoderReady();
    // A focused control that is disabled leaves its window with no focus at all under GTK, and
    // then no key reaches the window: Record, which Enter stands for, takes the focus first.
    if ((!wavOn && qh::ui::IsFocusOfItsWindow(m_radioWav)) ||
        (!mp3On && qh::ui::IsFocusOfItsWindow(m_radioMp3)))
        m_btnRecord->SetFocus();
    m_radioWav->Enable(wavOn);
    m_radioMp3->Enable(mp3On);
    // Checking one radio of the pair unchecks its partner.
    if (m_bMp3 == 0)
        m_radioWav->SetValue(true);
    else
        m_radioMp3->SetValue(true);
}

bool CRecorderDlg::AskYesNo(const char* text) {
    return CMessageBox::Run(this, qh::ui::FromNative(text), wxYES_NO | wxICON_QUESTION) == wxID_YES;
}

void CRecorderDlg::ShowMessage(const char* text) {
    CMessageBox::Run(this, qh::ui::FromNative(text), wxOK);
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
    if (m_bClosed || !qh::ui::CloseSignalPending())
        return;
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
    Close(true);
}
