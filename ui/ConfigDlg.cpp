#include "ui/ConfigDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include <cstring>
#include <new>

#include "record/PreRecord.h"
#include "ui/DialogLook.h"
#include "ui/Resource.h"

using qh::CConfigDlg;

using qh::ui::DuRect;
using qh::ui::DuToWindow;

wxIMPLEMENT_CLASS(CConfigDlg, wxDialog);

CConfigDlg::CConfigDlg(wxWindow* pParent)
    : wxDialog(pParent, wxID_ANY, "Configuration", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW) {
    const wxFont font = qh::ui::MakeTemplateFont(this);
    SetFont(font);
    SetClientSize(DuToWindow(this, {0, 0, 247, 135}).GetSize());

    // Template order is the tab order.
    auto place = [this, &font](wxWindow* w, const DuRect& du) {
        const wxRect r = DuToWindow(this, du);
        w->SetFont(font);
        w->SetSize(r);
    };
    auto* ok = new wxButton(this, wxID_OK, "OK");
    place(ok, {64, 76, 50, 14});
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    place(cancel, {128, 76, 50, 14});
    m_listDevices = new wxListBox(this, IDC_DEVICES, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                  wxLB_SINGLE | wxLB_NEEDED_SB | wxBORDER_SUNKEN);
    place(m_listDevices, {6, 18, 234, 40});
    auto* label = new wxStaticText(this, wxID_ANY, "Audio in:", wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE);
    place(label, {7, 7, 41, 8});
    qh::ui::FitLabel(label);
    // Below the buttons, so the device part keeps the layout it always had.
    auto* keepLabel = new wxStaticText(this, wxID_ANY, "Keep before Record:", wxDefaultPosition,
                                       wxDefaultSize, wxST_NO_AUTORESIZE);
    place(keepLabel, {7, 98, 70, 8});
    qh::ui::FitLabel(keepLabel);
    m_choicePreRecord = new wxChoice(this, IDC_PRERECORD);
    for (const int seconds : qh::prerecord::kChoices)
        m_choicePreRecord->Append(seconds == 0 ? wxString("Off")
                                               : wxString::Format("%d s", seconds));
    place(m_choicePreRecord, {80, 95, 60, 14});
    auto* secondLabel = new wxStaticText(this, wxID_ANY, "Also record:", wxDefaultPosition,
                                         wxDefaultSize, wxST_NO_AUTORESIZE);
    place(secondLabel, {7, 116, 44, 8});
    qh::ui::FitLabel(secondLabel);
    m_choiceSecond = new wxChoice(this, IDC_SECOND_INPUT);
    place(m_choiceSecond, {52, 113, 120, 14});
    m_choiceTwoInputs = new wxChoice(this, IDC_TWO_INPUTS);
    m_choiceTwoInputs->Append("Mixed");
    m_choiceTwoInputs->Append("Side by side");
    place(m_choiceTwoInputs, {176, 113, 64, 14});

    ok->SetDefault();
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_CANCEL);
    qh::ui::ApplyDialogColours(this);

    Bind(wxEVT_INIT_DIALOG, &CConfigDlg::OnInitDialog, this);
    Bind(wxEVT_LISTBOX, &CConfigDlg::OnSelChangeDevices, this, IDC_DEVICES);
    Bind(wxEVT_CHOICE, &CConfigDlg::OnSelChangePreRecord, this, IDC_PRERECORD);
    Bind(wxEVT_CHOICE, &CConfigDlg::OnSelChangeSecond, this, IDC_SECOND_INPUT);
    Bind(wxEVT_CHOICE, &CConfigDlg::OnSelChangeTwoInputs, this, IDC_TWO_INPUTS);
    CentreOnScreen();
}

CConfigDlg::~CConfigDlg() = default;

bool CConfigDlg::AddName(const char* pszName) {
    if (pszName == nullptr)
        return false;
    const std::size_t len = std::strlen(pszName);
    if (len == 0)
        return false;
    if (m_nCount >= kMaxNames)
        return false;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[len + 2]);
    if (!copy)
        return false;
    std::memcpy(copy.get(), pszName, len + 1);
    m_pszNames[m_nCount] = std::move(copy);
    ++m_nCount;
    return true;
}

void CConfigDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();  // the base's data transfer
    m_listDevices->Clear();
    for (int i = 0; i < m_nCount; ++i)
        m_listDevices->Append(qh::ui::FromNative(m_pszNames[i].get()));
    // A position the list does not have (a device that went away) selects nothing.
    if (m_nSelection >= 0 && m_nSelection < static_cast<int>(m_listDevices->GetCount()))
        m_listDevices->SetSelection(m_nSelection);
    else
        m_listDevices->SetSelection(wxNOT_FOUND);
    m_nPreRecordSeconds = qh::prerecord::Normalise(m_nPreRecordSeconds);
    m_choicePreRecord->SetSelection(
        static_cast<int>(qh::prerecord::ChoiceIndex(m_nPreRecordSeconds)));
    // "None", then the named devices from the list's second entry on.
    m_choiceSecond->Clear();
    m_choiceSecond->Append("None");
    for (int i = 1; i < m_nCount; ++i)
        m_choiceSecond->Append(qh::ui::FromNative(m_pszNames[i].get()));
    if (m_nSecondSelection < 1 || m_nSecondSelection >= m_nCount)
        m_nSecondSelection = -1;
    m_choiceSecond->SetSelection(m_nSecondSelection < 0 ? 0 : m_nSecondSelection);
    m_choiceTwoInputs->SetSelection(m_bSideBySide ? 1 : 0);
    m_choiceSecond->Enable(m_bSecondOffered);
    m_choiceTwoInputs->Enable(m_bSecondOffered);
}

void CConfigDlg::OnSelChangeSecond(wxCommandEvent&) {
    const int sel = m_choiceSecond->GetSelection();
    if (sel != wxNOT_FOUND)
        m_nSecondSelection = sel == 0 ? -1 : sel;
}

void CConfigDlg::OnSelChangeTwoInputs(wxCommandEvent&) {
    m_bSideBySide = m_choiceTwoInputs->GetSelection() == 1;
}

void CConfigDlg::OnSelChangeDevices(wxCommandEvent&) {
    const int sel = m_listDevices->GetSelection();
    // A list with nothing selected has no choice to report; keep what we have.
    if (sel != wxNOT_FOUND)
        m_nSelection = sel;
}

void CConfigDlg::OnSelChangePreRecord(wxCommandEvent&) {
    const int sel = m_choicePreRecord->GetSelection();
    if (sel >= 0 && sel < static_cast<int>(qh::prerecord::kChoiceCount))
        m_nPreRecordSeconds = qh::prerecord::kChoices[sel];
}
