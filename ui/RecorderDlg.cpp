#include "ui/RecorderDlg.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/Settings.h"
#include "ui/CloseSignals.h"
#include "ui/ConfigDlg.h"
#include "ui/DialogLook.h"
#include "ui/GtkHooks.h"
#include "ui/HyperLink.h"
#include "ui/MessageBox.h"
#include "ui/Resource.h"
#include "ui/SkinArt.h"

using qh::ui::DuRect;

namespace {

// The window's client area in dialog units; 456 x 323 pixels at 96 dpi.
constexpr DuRect kClientDu{0, 0, 304, 199};

// How often a pending close signal is looked for.
constexpr int kCloseSignalPollMs = 100;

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
    : CRecorderState(driver), m_closeSignalTimer(this) {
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
    Bind(wxEVT_TIMER, &CRecorderDlg::OnCloseSignalTimer, this, m_closeSignalTimer.GetId());
    Bind(wxEVT_BUTTON, &CRecorderDlg::OnRecordButton, this, IDC_RECORD);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnConfiguration(); }, ID_CONFIGURATION);
    // The skin: click zones, popup menus and their commands, the "?" button.
    BindSkinInput();
    CentreOnScreen();
}

CRecorderDlg::~CRecorderDlg() {
    // The state's own destructor, which runs next, stops and closes the capture device before
    // the window goes away.
    m_closeSignalTimer.Stop();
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
    // The system menu's About item: GTK gives a borderless window no system menu to add it to.

    // The icon for the task bar and the window list was set with the window.

    // The capture object, the fixed format, the two blocks, the analyser, the spectrum's
    // drawing objects, the meter's level source and the state's defaults.
    if (!InitState())
        return false;

    m_fontDuration = qh::ui::MakeFont(this, "Tahoma", 20);
    m_staticDuration->SetFont(m_fontDuration);
    qh::ui::FitLabel(m_staticDuration);
    m_staticDuration->Refresh();

    SetUpSiteLink();
    SetTitle("Quaverhound");

    LoadSettings();
    OpenCapture();
    m_editPath->ChangeValue(qh::ui::FromNative(m_szPath));

    m_nMp3Bitrate = NormaliseMp3Bitrate(m_nMp3Bitrate);
    if (LoadEncoder() != 0)
        m_bMp3 = 0;
    else if (InitEncoder(m_nSampleRate, m_nMp3Bitrate, m_nChannels) != 0)
        m_bMp3 = 0;

    UpdateFormatRadios();
    StartDisplayThread();

    m_closeSignalTimer.Start(kCloseSignalPollMs);
    m_btnRecord->SetFocus();
    return true;
}

void CRecorderDlg::SetUpSiteLink() {
    SetUpMakerLink(
        CHyperLink::Attach(m_linkSite),
        "/quaverhound/?utm_source=principale&utm_medium=quaverhound&utm_campaign=executable");
}

void CRecorderDlg::ProcessBlock(void*, int*) {}

void CRecorderDlg::OpenCapture() {
    // The callback receives the state, whatever else the window is.
    m_pWaveIn->SetCallback(&CRecorderDlg::ProcessBlock, static_cast<CRecorderState*>(this));
    m_pWaveIn->SetFormat(m_nSampleRate, m_nBitsPerSample, m_pfBlock, m_nBlockFrames);
    if (m_pWaveIn->Open(m_nDeviceId) != 0) {
        ShowMessage("Unable to open driver in");
        return;
    }
    if (m_pWaveIn->Start() != 0)
        ShowMessage("Unable to start driver in");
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
    m_closeSignalTimer.Stop();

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
    if (m_bRecording == 1)
        return;
    CloseCapture();

    CConfigDlg dlg(nullptr);
    dlg.m_nSelection = m_nDeviceId;
    // The count is asked again after every name: a device may come or go meanwhile.
    for (int i = 0; i < m_pWaveIn->GetNumDevs(); ++i)
        dlg.AddName(m_pWaveIn->GetDeviceName(i));
    if (dlg.ShowModal() == wxID_OK)
        m_nDeviceId = dlg.m_nSelection;

    SaveSettings();
    OpenCapture();
}

void CRecorderDlg::OnRecord() {}

void CRecorderDlg::OnRecordButton(wxCommandEvent&) {
    OnRecord();
}

void CRecorderDlg::ShowRecordingState() {
    UpdateFormatRadios();
    if (m_bRecording == 1) {
        m_staticStatus->SetLabel("Writing to " + qh::ui::FromNative(m_szPath));
        m_btnRecord->SetLabel("Stop");
    } else {
        m_staticStatus->SetLabel("Ready");
        m_btnRecord->SetLabel("Record");
    }
    Refresh(false);
}

void CRecorderDlg::UpdateFormatRadios() {
    if (m_bRecording == 1) {
        m_radioWav->Disable();
        m_radioMp3->Disable();
    } else {
        m_radioWav->Enable();
        m_radioMp3->Enable(IsEncoderReady());
    }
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

void CRecorderDlg::OnCloseSignalTimer(wxTimerEvent&) {
    if (!qh::ui::CloseSignalPending())
        return;
    // A dialog opened from one of our handlers is still running (Configuration, a question):
    // closing now would free the state under that handler, which carries on once the dialog
    // returns. Answer the dialog with Cancel first and close on a later tick, after the
    // handler has finished.
    bool nested = false;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dlg = dynamic_cast<wxDialog*>(w);
        if (dlg != nullptr && dlg != this && dlg->IsModal()) {
            dlg->EndModal(wxID_CANCEL);
            nested = true;
        }
    }
    if (nested)
        return;
    qh::ui::TakeCloseSignal();
    Close(true);
}
