#include "ui/AboutDlg.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "ui/DialogLook.h"
#include "ui/HyperLink.h"
#include "ui/Resource.h"
#include "ui/SkinArt.h"

using qh::CAboutDlg;
using qh::CHyperLink;

using qh::ui::SetUpMakerLink;

using qh::ui::DuRect;
using qh::ui::DuToWindow;

wxIMPLEMENT_CLASS(CAboutDlg, wxDialog);

namespace {
constexpr char kAboutPage[] =
    "/quaverhound/?utm_source=principale&utm_medium=quaverhound&utm_campaign=about";

constexpr char kUsage[] =
    "Record or Enter starts and stops a recording.\n"
    "Right-click the meter: clip reset, DC calibration, input.\n"
    "Drag the window anywhere; the cross closes it.";

constexpr char kDisclaimer[] =
    "Quaverhound is offered as it is, free of charge and without any warranty. "
    "Listen to a recording before you rely on it: the author answers for no lost or damaged "
    "recording, nor for any harm that comes from using the program.\n\n"
    "Record only what you have the right to record, and respect the rights of the people and "
    "the works you capture.";
// A centred label whose stand-in font is wider than the template's face grows evenly on both
// sides, so its text shows whole and stays centred.
void FitCentred(wxWindow* label) {
    const wxRect r = label->GetRect();
    int widest = 0;
    for (const wxString& line : wxSplit(label->GetLabel(), '\n', '\0'))
        widest = std::max(widest, label->GetTextExtent(line).x);
    if (widest > r.width)
        label->SetSize(r.x - (widest - r.width + 1) / 2, r.y, widest, r.height);
}

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* pParent)
    : wxDialog(pParent, wxID_ANY, "About Quaverhound", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW) {
    const wxFont font = qh::ui::MakeTemplateFont(this);
    SetFont(font);
    SetClientSize(DuToWindow(this, {0, 0, 262, 249}).GetSize());
    auto place = [this, &font](wxWindow* w, const DuRect& du) {
        w->SetFont(font);
        w->SetSize(DuToWindow(this, du));
    };
    auto centred = [&](const char* text, const DuRect& du) {
        auto* s = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(text), wxDefaultPosition,
                                   wxDefaultSize, wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL);
        place(s, du);
        FitCentred(s);
        return s;
    };

    // Template order, which is the tab order. The icon takes the size of its image.
    const wxRect iconAt = DuToWindow(this, {110, 15, 20, 20});
    const wxBitmap icon(qh::ui::MakeAppIconImage(FromDIP(32)), 32);
    auto* iconCtrl = new wxStaticBitmap(this, wxID_ANY, icon, iconAt.GetPosition(), icon.GetSize());
    iconCtrl->Move(iconAt.x + (iconAt.width - icon.GetWidth()) / 2, iconAt.y);
    centred("Quaverhound Version 1.0.0.1", {76, 41, 91, 8});
    centred(kUsage, {14, 54, 234, 32});
    auto* ok = new wxButton(this, wxID_OK, "OK");
    place(ok, {103, 228, 50, 14});
    auto* linkText = centred(kMakerSite, {81, 102, 91, 8});
    linkText->SetId(IDC_LINK_ABOUT);
    centred("News, download, last release:", {78, 90, 97, 8});
    auto* box = new wxStaticBox(this, wxID_ANY, "Disclaimer");
    place(box, {7, 127, 248, 95});
    // Its own size, not its text's: the text's black background would cover the frame's edge.
    auto* terms = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(kDisclaimer),
                                   wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    place(terms, {14, 140, 234, 78});
    terms->Wrap(terms->GetSize().x);

    ok->SetDefault();
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_OK);
    qh::ui::ApplyDialogColours(this);
    // Like a subclassed static, the link takes its font and cursor as the dialog is made.
    m_link = CHyperLink::Attach(linkText);

    Bind(wxEVT_INIT_DIALOG, &CAboutDlg::OnInitDialog, this);
    CentreOnScreen();
}

void CAboutDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();  // the base's data transfer
    SetUpMakerLink(m_link, kAboutPage);
}
