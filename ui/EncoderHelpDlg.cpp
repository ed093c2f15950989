/*
 * Builds a modeless note whose controls sit at fixed dialog-unit rectangles. The constructor also
 * turns the address text into a link, while the link's colours, target and tooltip wait for the
 * init-dialog event. Both ways of closing end in Destroy, so the note has to be created with new.
 */
#include "ui/EncoderHelpDlg.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <string>

#include "ui/DialogLook.h"
#include "ui/HyperLink.h"
#include "ui/Resource.h"
#include "ui/ToolkitGaps.h"

using qh::CEncoderHelpDlg;
using qh::CHyperLink;

using qh::ui::SetUpMakerLink;

using qh::ui::DuRect;
using qh::ui::DuToWindow;

wxIMPLEMENT_CLASS(CEncoderHelpDlg, wxDialog);

namespace {
constexpr char kEncoderPage[] =
    "/quaverhound/encoder.php?utm_source=encoder&utm_medium=quaverhound&utm_campaign=about";
}  // namespace

CEncoderHelpDlg::CEncoderHelpDlg(wxWindow* pParent)
    : wxDialog(pParent, wxID_ANY, "MP3 encoder", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW) {
    const wxFont font = qh::ui::MakeTemplateFont(this);
    SetFont(font);
    SetClientSize(DuToWindow(this, {0, 0, 194, 135}).GetSize());
    auto text = [this, &font](const char* s, const DuRect& du) {
        auto* t = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(s));
        t->SetFont(font);
        t->SetSize(DuToWindow(this, du));
        return t;
    };

    // Template order, which is the tab order.
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    cancel->SetFont(font);
    // Rectangles are left, top, width, height: Cancel ends at 114 + 14 = 128 of the 135 units,
    // leaving 7 below it.
    cancel->SetSize(DuToWindow(this, {71, 114, 50, 14}));
    for (const auto& [s, du] : {
             std::pair<const char*, DuRect>{
                 "If MP3 is grayed, you need MP3 encoder to save your recording.", {7, 7, 161, 21}},
             {"This software need 'lame' encoder: it's a simple dll.", {7, 31, 161, 21}},
             {"You can find this file on this website:", {7, 54, 161, 8}},
             {"After copy the file inside the software directory and re launch the soft.",
              {7, 81, 161, 21}},
         }) {
        wxStaticText* t = text(s, du);
        // Wraps at the pixel width just set from the 161 units, so the size has to come first.
        t->Wrap(t->GetSize().x);
    }
    // The shown address leaves out the query; a click opens kEncoderPage, so the two paths have to
    // change together.
    const std::string linkLabel = std::string(kMakerSite) + "/quaverhound/encoder.php";
    wxStaticText* linkText = text(linkLabel.c_str(), {10, 66, 171, 8});
    linkText->SetId(IDC_LINK_ENCODER);
    qh::ui::FitLabel(linkText);

    SetEscapeId(wxID_CANCEL);
    qh::ui::ApplyDialogColours(this);
    m_link = CHyperLink::Attach(linkText);
    // The main window runs modally all the time; this note must still take the mouse.
    qh::ui::KeepOutOfModalGrab(this);

    Bind(wxEVT_INIT_DIALOG, &CEncoderHelpDlg::OnInitDialog, this);
    // Handled without Skip, so wxDialog's own cancel handling, which would only hide a modeless
    // note, doesn't run.
    Bind(wxEVT_BUTTON, &CEncoderHelpDlg::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &CEncoderHelpDlg::OnCloseWindow, this);
    CentreOnScreen();
}

void CEncoderHelpDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();  // the base's data transfer
    SetUpMakerLink(m_link, kEncoderPage);
}

// A closed note is gone for good: nothing reopens it, so its window and object are freed rather
// than kept hidden until the program ends.
void CEncoderHelpDlg::OnCancel(wxCommandEvent&) {
    // Deletion waits for idle time, so the button whose click is being handled still exists when
    // this returns.
    Destroy();
}

void CEncoderHelpDlg::OnCloseWindow(wxCloseEvent&) {
    Destroy();
}
