// Our message box: the native GTK one cannot take the program's black-and-white colours, so
// this small dialog stands in for it with the same buttons and icons. Being an ordinary
// wxDialog, the modal test hooks can answer it. Its default answer loses nothing (OK, or No to
// a question), and keys pressed before it came up do not answer it.
#pragma once

#include <wx/dialog.h>

class wxStaticText;

namespace qh::ui {

class CMessageBox : public wxDialog {
public:
    // style: wxOK or wxYES_NO, plus wxICON_QUESTION, wxICON_INFORMATION, wxICON_WARNING or
    // wxICON_ERROR (none: no icon). The caption is the program's name.
    CMessageBox(wxWindow* parent, const wxString& text, long style);

    // Shows it modally; returns wxID_OK, wxID_YES or wxID_NO.
    static int Run(wxWindow* parent, const wxString& text, long style);

    const wxString& GetMessage() const { return m_text; }
    long GetMessageStyle() const { return m_style; }

private:
    void OnShow(wxShowEvent& event);

    wxString m_text;
    long m_style;

    wxDECLARE_CLASS(CMessageBox);
};

}  // namespace qh::ui
