// The Configuration dialog: a list of the capture devices from which the user picks one, how
// many seconds of sound are kept before Record, and the hands-free choices (start on sound,
// start at a time, stop after, a new file every so many minutes).
#pragma once

#include <wx/dialog.h>

#include <memory>

#include "record/TakeSettings.h"

class wxCheckBox;
class wxChoice;
class wxSpinCtrl;
class wxTextCtrl;
class wxListBox;

namespace qh {

class CConfigDlg : public wxDialog {
public:
    static constexpr int kMaxNames = 64;

    explicit CConfigDlg(wxWindow* pParent = nullptr);
    ~CConfigDlg() override;

    // Appends an own copy of a device name for the list. Refuses (false) an empty name, a name
    // beyond the 64th and a copy that cannot be allocated.
    bool AddName(const char* pszName);

    // In: the list position to select when the dialog opens. Out: the position the user chose
    // last (unchanged when the user never touched the list).
    int m_nSelection = 0;
    int m_nCount = 0;
    // In: the seconds kept before Record. Out: the user's choice (one of qh::prerecord::kChoices).
    int m_nPreRecordSeconds = 0;
    // In: the list position of the input also recorded, or -1 for none, and whether the two go
    // side by side (else mixed). Out: the user's choice. The second input is offered among
    // the named devices only (not the first entry, which follows the desktop's choice).
    int m_nSecondSelection = -1;
    bool m_bSideBySide = false;
    // In: false when there is no second input to offer, or no name to keep one by; both
    // controls are then greyed.
    bool m_bSecondOffered = true;
    // In: the hands-free choices. Out: the user's (OK refuses a start time that is no HH:MM).
    qh::takes::STakeSettings m_takes;
    wxListBox* m_listDevices = nullptr;
    wxChoice* m_choicePreRecord = nullptr;
    wxChoice* m_choiceSecond = nullptr;
    wxChoice* m_choiceTwoInputs = nullptr;
    wxCheckBox* m_checkStartOnSound = nullptr;
    wxSpinCtrl* m_spinLevel = nullptr;
    wxSpinCtrl* m_spinRelease = nullptr;
    wxTextCtrl* m_editStartAt = nullptr;
    wxSpinCtrl* m_spinStopAfter = nullptr;
    wxSpinCtrl* m_spinSplit = nullptr;
    std::unique_ptr<char[]> m_pszNames[kMaxNames];

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnSelChangeDevices(wxCommandEvent& event);
    void OnSelChangePreRecord(wxCommandEvent& event);
    void OnSelChangeSecond(wxCommandEvent& event);
    void OnSelChangeTwoInputs(wxCommandEvent& event);
    void OnStartOnSound(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    wxDECLARE_CLASS(CConfigDlg);
};

}  // namespace qh
