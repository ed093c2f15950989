// The note behind the "?" button: how to make MP3 recording available, with a link to the
// maker's encoder page. Modeless; every press of "?" opens another one, and each one frees
// itself when it is closed.
#pragma once

#include <wx/dialog.h>

namespace qh {

class CHyperLink;

class CEncoderHelpDlg : public wxDialog {
public:
    explicit CEncoderHelpDlg(wxWindow* pParent = nullptr);

    CHyperLink* m_link = nullptr;  // on static 1012, owned by it

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    wxDECLARE_CLASS(CEncoderHelpDlg);
};

}  // namespace qh
