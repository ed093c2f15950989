// The About box: the program's icon and version, a few lines on how to use the window, the
// terms of use and a link to the maker's site. Shown modally.
#pragma once

#include <wx/dialog.h>

namespace qh {

class CHyperLink;

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* pParent = nullptr);

    CHyperLink* m_link = nullptr;  // on static 1007, owned by it

private:
    void OnInitDialog(wxInitDialogEvent& event);

    wxDECLARE_CLASS(CAboutDlg);
};

}  // namespace qh
