// The main window's skin: the click zones that stand in for a title bar and clear the meter's
// clip latches, the two popup menus and their commands, the "?" button and the painting of the
// border; the record square.
#include <algorithm>

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "ui/AboutDlg.h"
#include "ui/EncoderHelpDlg.h"
#include "ui/RecordMark.h"
#include "ui/RecorderDlg.h"
#include "ui/Resource.h"
#include "ui/ToolkitGaps.h"

using qh::CAboutDlg;
using qh::CEncoderHelpDlg;
using qh::CRecorderDlg;

namespace {

// Client pixels at 96 dpi, bounds included.
struct Zone {
    int left, top, right, bottom;
    bool Contains(const wxPoint& p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
};
constexpr int kFar = 1 << 20;
constexpr Zone kCloseZone{436, -kFar, kFar, 19};     // over the close glyph and right of it
constexpr Zone kMinimizeZone{421, -kFar, kFar, 19};  // over the minimize glyph (after close)
constexpr Zone kLeftClipZone{417, 27, 425, 35};      // the left bar's clip square
constexpr Zone kRightClipZone{432, 27, 440, 35};     // the right bar's clip square
constexpr Zone kLogoZone{-kFar, -kFar, 16, 16};

bool InMeterMenuZone(const wxPoint& p) {
    return p.x > 400 && p.y > 20;
}

// The record square, left of the duration inside the "Duration" frame.
constexpr int kSquareX = 110;
constexpr int kSquareY = 80;
constexpr int kSquareSide = 7;

wxRect SquareRect(const wxWindow* w) {
    return wxRect(w->FromDIP(wxPoint(kSquareX, kSquareY)),
                  w->FromDIP(wxSize(kSquareSide, kSquareSide)));
}

// The thin border that the window manager would draw; GTK draws none for a borderless window.
const wxColour kBorderColour(125, 125, 125);

// Menus 133 and 134 as the resource script would hold them.
std::unique_ptr<wxMenu> LoadPopupMenu(int nMenuId) {
    auto menu = std::make_unique<wxMenu>();
    auto add = [&menu](int nCommand, const char* text) {
        menu->Append(nCommand - CRecorderDlg::kMenuIdOffset, text);
    };
    if (nMenuId == IDR_MENU_METER) {
        add(ID_RESET_CLIP, "Reset clip");
        add(ID_CALIBRATE_DC_OFFSET, "Calibrate DC offset");
        add(ID_CONFIGURATION, "Configuration");
    } else {
        add(ID_MENU_CLOSE, "Close");
        add(ID_MENU_ABOUT, "About");
    }
    return menu;
}

}  // namespace

void CRecorderDlg::BindSkinInput() {
    // A view of its own, above the "Duration" frame (which would paint over the window's own
    // drawing there on some systems); it hands its presses on to the window itself.
    m_pRecordMark = new qh::ui::CRecordMark(this, SquareRect(this));
    m_pRecordMark->Raise();
    RefreshRecordIndicator();

    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnLButtonDown(e.GetPosition()); });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { OnRButtonDown(e.GetPosition()); });
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { OnLButtonDblClk(e.GetPosition()); });

    // GTK's labels, frames and images have no window of their own; wx hands the presses over
    // them to them, not to us. They are part of the skin's surface, so their presses come back
    // here as presses on the window at the same place. (The link is a static too, but its
    // presses are its own.)
    for (wxWindow* child : GetChildren()) {
        const bool plain = (dynamic_cast<wxStaticText*>(child) != nullptr && child != m_linkSite) ||
                           dynamic_cast<wxStaticBox*>(child) != nullptr ||
                           dynamic_cast<wxStaticBitmap*>(child) != nullptr;
        if (!plain)
            continue;
        auto forward = [this, child](void (CRecorderDlg::*handler)(const wxPoint&)) {
            return [this, child, handler](wxMouseEvent& e) {
                (this->*handler)(child->GetPosition() + e.GetPosition());
            };
        };
        child->Bind(wxEVT_LEFT_DOWN, forward(&CRecorderDlg::OnLButtonDown));
        child->Bind(wxEVT_RIGHT_DOWN, forward(&CRecorderDlg::OnRButtonDown));
        child->Bind(wxEVT_LEFT_DCLICK, forward(&CRecorderDlg::OnLButtonDblClk));
    }

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnEncoderHelp(); }, IDC_ENCODER_HELP);
}

void CRecorderDlg::OnLButtonDown(const wxPoint& point) {
    const wxPoint p = ToDIP(point);
    if (kCloseZone.Contains(p))
        PostCloseRequest();
    else if (kMinimizeZone.Contains(p))
        PostMinimize();
    else if (kLeftClipZone.Contains(p))
        m_state.m_meter.ResetClip(0);
    else if (kRightClipZone.Contains(p))
        m_state.m_meter.ResetClip(1);
    else
        StartWindowMove(ClientToScreen(point));
}

void CRecorderDlg::OnRButtonDown(const wxPoint& point) {
    const wxPoint p = ToDIP(point);
    std::unique_ptr<wxMenu> menu;
    if (InMeterMenuZone(p)) {
        menu = LoadPopupMenu(IDR_MENU_METER);
        // No device change under a running recording (OnConfiguration would refuse it anyway).
        if (m_state.m_bRecording)
            menu->Enable(ID_CONFIGURATION - kMenuIdOffset, false);
    } else if (kLogoZone.Contains(p)) {
        menu = LoadPopupMenu(IDR_MENU_LOGO);
    }
    if (!menu || m_bClosed)
        return;
    m_pOpenPopup = menu.get();
    const int chosen = TrackPopupMenu(*menu);
    m_pOpenPopup = nullptr;
    // A close request dismisses the menu: nothing it offered acts on a closed window.
    if (chosen != wxID_NONE && !m_bClosed)
        OnPopupCommand(chosen + kMenuIdOffset);
}

void CRecorderDlg::OnPopupCommand(int nCommand) {
    if (m_bClosed)
        return;
    switch (nCommand) {
        case ID_RESET_CLIP:
            OnResetClip();
            break;
        case ID_CALIBRATE_DC_OFFSET:
            OnCalibrateDcOffset();
            break;
        case ID_CONFIGURATION:
            OnConfiguration();
            break;
        case ID_MENU_CLOSE:
            OnMenuClose();
            break;
        case ID_MENU_ABOUT:
            OnMenuAbout();
            break;
        default:
            break;
    }
}

void CRecorderDlg::OnLButtonDblClk(const wxPoint& point) {
    if (kLogoZone.Contains(ToDIP(point)))
        PostCloseRequest();
}

void CRecorderDlg::OnEncoderHelp() {
    // Nobody keeps it: it frees itself when closed. Over the window, as the desktop keeps it.
    auto* help = new CEncoderHelpDlg(nullptr);
    qh::ui::ShowOver(help, this);
}

void CRecorderDlg::OnResetClip() {
    m_state.m_meter.ResetClip();
}

void CRecorderDlg::OnCalibrateDcOffset() {
    m_state.m_bCalibrateDc = 1;
}

void CRecorderDlg::OnMenuClose() {
    PostCloseRequest();
}

void CRecorderDlg::OnMenuAbout() {
    CAboutDlg dlg(nullptr);
    dlg.ShowModal();
}

void CRecorderDlg::PostCloseRequest() {
    m_services.pDesktop->RequestClose(*this);
}

void CRecorderDlg::PostMinimize() {
    m_services.pDesktop->Minimize(*this);
}

void CRecorderDlg::StartWindowMove(const wxPoint& screen) {
    m_services.pDesktop->StartMove(*this, screen);
}

int CRecorderDlg::TrackPopupMenu(wxMenu& menu) {
    return m_services.pDesktop->TrackPopupMenu(*this, menu);
}

void CRecorderDlg::RefreshRecordIndicator() {
    RefreshRecordIndicator(m_display.IsBlinkOn());
}

void CRecorderDlg::RefreshRecordIndicator(bool bBlinkOn) {
    // Armed (waiting for sound or the time), a steady outline: ready, nothing written yet.
    using EState = qh::ui::CRecordMark::EState;
    const EState state = m_state.Armed()               ? EState::Armed
                         : m_state.m_bRecording == 1 ? EState::Recording
                                                     : EState::Stopped;
    if (m_pRecordMark != nullptr)
        m_pRecordMark->Show(state, bBlinkOn);
}

void CRecorderDlg::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(kBorderColour, FromDIP(1)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, size.x, size.y);
}
