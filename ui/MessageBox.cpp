#include "ui/MessageBox.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "ui/DialogLook.h"
#include "ui/ToolkitGaps.h"

namespace qh::ui {

wxIMPLEMENT_CLASS(CMessageBox, wxDialog);

namespace {
// Like the platform's message boxes, the caption is the executable's name.
wxString Caption() {
    return wxTheApp != nullptr ? wxTheApp->GetAppName() : wxString();
}

wxArtID IconFor(long style) {
    if (style & wxICON_QUESTION)
        return wxART_QUESTION;
    if (style & wxICON_ERROR)
        return wxART_ERROR;
    if (style & wxICON_WARNING)
        return wxART_WARNING;
    if (style & wxICON_INFORMATION)
        return wxART_INFORMATION;
    return wxArtID();
}
}  // namespace

CMessageBox::CMessageBox(wxWindow* parent, const wxString& text, long style)
    : wxDialog(parent, wxID_ANY, Caption(), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_text(text),
      m_style(style) {
    SetFont(qh::ui::MakeTemplateFont(this));

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    const wxArtID art = IconFor(style);
    if (!art.empty()) {
        auto* icon =
            new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX));
        top->Add(icon, 0, wxALL | wxALIGN_TOP, FromDIP(10));
    }
    auto* label = new wxStaticText(this, wxID_ANY, text);
    label->Wrap(FromDIP(400));
    top->Add(label, 1, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(10));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* safe = nullptr;  // the default: the answer that loses nothing
    if (style & wxYES_NO) {
        buttons->Add(new wxButton(this, wxID_YES, "&Yes"), 0, wxALL, FromDIP(4));
        safe = new wxButton(this, wxID_NO, "&No");
        buttons->Add(safe, 0, wxALL, FromDIP(4));
        // A Yes/No box offers no way round the question: closing it is a No.
        SetEscapeId(wxID_NO);
        SetAffirmativeId(wxID_YES);
    } else {
        safe = new wxButton(this, wxID_OK, "OK");
        buttons->Add(safe, 0, wxALL, FromDIP(4));
        SetEscapeId(wxID_OK);
    }
    safe->SetDefault();
    safe->SetFocus();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent& e) { EndModal(e.GetId()); }, wxID_YES);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent& e) { EndModal(e.GetId()); }, wxID_NO);
    Bind(wxEVT_SHOW, &CMessageBox::OnShow, this);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top, 0, wxEXPAND);
    all->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, FromDIP(6));
    SetSizerAndFit(all);
    qh::ui::ApplyDialogColours(this);
    CentreOnParent();
}

void CMessageBox::OnShow(wxShowEvent& event) {
    event.Skip();
    // A key pressed before the box was on screen was meant for the window under it (say, the
    // next Enter of a quick series): it must not answer a question nobody has read yet.
    if (event.IsShown())
        qh::ui::IgnoreKeysPressedBeforeNow(this);
}

int CMessageBox::Run(wxWindow* parent, const wxString& text, long style) {
    CMessageBox box(parent, text, style);
    return box.ShowModal();
}

}  // namespace qh::ui
