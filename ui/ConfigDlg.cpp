/*
 * Lays the dialog out from rectangles in dialog units and passes the settings in and out through
 * public members. The caller adds the device names and sets the members before showing it;
 * OnInitDialog then corrects them and fills the controls. Changes in the list and the choices go
 * back to their members at once, so these keep the last pick even after Cancel. The hands-free
 * controls are read only in OnOk, once the start time has parsed, and reach m_takes together.
 */
#include "ui/ConfigDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <new>

#include "record/PreRecord.h"
#include "ui/DialogLook.h"
#include "ui/MessageBox.h"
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
    SetClientSize(DuToWindow(this, {0, 0, 247, 195}).GetSize());

    // Template order is the tab order.
    auto place = [this, &font](wxWindow* w, const DuRect& du) {
        // 4 units across are 6 pixels and 8 units down are 13, before scaling for the display. The
        // OK button's {64, 76, 50, 14} becomes x 96, y 124 (from 123.5), 75 wide and 23 high (from
        // 22.75).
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
    // Widens the label to the right when its text needs more than the rectangle gives; it never
    // narrows it.
    qh::ui::FitLabel(label);
    // Below the buttons, so the device part keeps the layout it always had.
    auto* keepLabel = new wxStaticText(this, wxID_ANY, "Keep before Record:", wxDefaultPosition,
                                       wxDefaultSize, wxST_NO_AUTORESIZE);
    place(keepLabel, {7, 98, 70, 8});
    qh::ui::FitLabel(keepLabel);
    m_choicePreRecord = new wxChoice(this, IDC_PRERECORD);
    // One entry for each element of kChoices, in the same order: OnSelChangePreRecord uses the
    // entry's position as the index into that array.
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
    // The order matters: position 0 stands for m_bSideBySide false and position 1 for true, both
    // when filling the control and when reading it.
    m_choiceTwoInputs->Append("Mixed");
    m_choiceTwoInputs->Append("Side by side");
    place(m_choiceTwoInputs, {176, 113, 64, 14});

    // Hands-free recording, below the rest: Record then waits for sound or the time.
    auto addLabel = [&](const char* text, const DuRect& du) {
        auto* l = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE);
        place(l, du);
        qh::ui::FitLabel(l);
    };
    // The control starts at its lower limit, lo; OnInitDialog puts the real value in.
    auto spin = [&](int id, int lo, int hi, const DuRect& du) {
        auto* sc = new wxSpinCtrl(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxSP_ARROW_KEYS, lo, hi, lo);
        place(sc, du);
        return sc;
    };
    m_checkStartOnSound = new wxCheckBox(this, IDC_START_ON_SOUND, "Start on sound");
    place(m_checkStartOnSound, {7, 134, 66, 10});
    addLabel("above", {76, 135, 22, 8});
    m_spinLevel = spin(IDC_SOUND_LEVEL, qh::takes::kLowestLevelDb, qh::takes::kHighestLevelDb,
                       {100, 132, 38, 14});
    addLabel("dB, stop", {141, 135, 29, 8});
    m_spinRelease = spin(IDC_RELEASE, qh::takes::kShortestReleaseSeconds,
                         qh::takes::kLongestReleaseSeconds, {172, 132, 40, 14});
    addLabel("s after", {215, 135, 28, 8});
    addLabel("Start at:", {7, 155, 34, 8});
    m_editStartAt = new wxTextCtrl(this, IDC_START_AT);
    m_editStartAt->SetHint("HH:MM");
    // Five characters are a whole "HH:MM"; whether they form a time is checked in OnOk.
    m_editStartAt->SetMaxLength(5);
    place(m_editStartAt, {44, 152, 34, 14});
    addLabel("Stop after:", {90, 155, 40, 8});
    m_spinStopAfter = spin(IDC_STOP_AFTER, 0, qh::takes::kLongestStopAfterMinutes,
                           {132, 152, 46, 14});
    addLabel("min", {181, 155, 20, 8});
    addLabel("New file every:", {7, 175, 56, 8});
    m_spinSplit = spin(IDC_SPLIT_EVERY, 0, qh::takes::kLongestSplitMinutes, {66, 172, 46, 14});
    addLabel("min (0: off)", {115, 175, 50, 8});

    ok->SetDefault();
    SetAffirmativeId(wxID_OK);
    // Escape and the title bar's close button act as Cancel, so neither goes through OnOk.
    SetEscapeId(wxID_CANCEL);
    // Goes through the children the dialog has now, so it has to come after the last control is
    // created.
    qh::ui::ApplyDialogColours(this);

    Bind(wxEVT_INIT_DIALOG, &CConfigDlg::OnInitDialog, this);
    Bind(wxEVT_LISTBOX, &CConfigDlg::OnSelChangeDevices, this, IDC_DEVICES);
    Bind(wxEVT_CHOICE, &CConfigDlg::OnSelChangePreRecord, this, IDC_PRERECORD);
    Bind(wxEVT_CHOICE, &CConfigDlg::OnSelChangeSecond, this, IDC_SECOND_INPUT);
    Bind(wxEVT_CHOICE, &CConfigDlg::OnSelChangeTwoInputs, this, IDC_TWO_INPUTS);
    Bind(wxEVT_CHECKBOX, &CConfigDlg::OnStartOnSound, this, IDC_START_ON_SOUND);
    // This handler runs before the dialog's own, which ends the dialog only if the event is
    // skipped on to it.
    Bind(wxEVT_BUTTON, &CConfigDlg::OnOk, this, wxID_OK);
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
    // A failed allocation gives null here instead of an exception. The count goes up only once the
    // slot is filled, so a refused name leaves both list and count as they were.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[len + 2]);
    if (!copy)
        return false;
    // len + 1 takes the terminator along: for "abc", 4 bytes are copied into a block of 5.
    std::memcpy(copy.get(), pszName, len + 1);
    m_pszNames[m_nCount] = std::move(copy);
    ++m_nCount;
    return true;
}

void CConfigDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();  // the base's data transfer
    // Emptied first, so a dialog that is initialised again does not show its names twice.
    m_listDevices->Clear();
    for (int i = 0; i < m_nCount; ++i)
        m_listDevices->Append(qh::ui::FromNative(m_pszNames[i].get()));
    // A position the list does not have (a device that went away) selects nothing.
    if (m_nSelection >= 0 && m_nSelection < static_cast<int>(m_listDevices->GetCount()))
        m_listDevices->SetSelection(m_nSelection);
    else
        m_listDevices->SetSelection(wxNOT_FOUND);
    // The corrected value goes back into the member, so the caller receives it even when the user
    // leaves this choice alone.
    m_nPreRecordSeconds = qh::prerecord::Normalise(m_nPreRecordSeconds);
    m_choicePreRecord->SetSelection(
        static_cast<int>(qh::prerecord::ChoiceIndex(m_nPreRecordSeconds)));
    // "None", then the named devices from the list's second entry on.
    m_choiceSecond->Clear();
    m_choiceSecond->Append("None");
    for (int i = 1; i < m_nCount; ++i)
        m_choiceSecond->Append(qh::ui::FromNative(m_pszNames[i].get()));
    // "None" takes the place of name 0, so a position in this choice equals the position in the
    // device list. With 3 names the entries are None, name 1 and name 2: a selection of 2 picks
    // name 2, while 0 or 3 becomes -1 and shows None.
    if (m_nSecondSelection < 1 || m_nSecondSelection >= m_nCount)
        m_nSecondSelection = -1;
    m_choiceSecond->SetSelection(m_nSecondSelection < 0 ? 0 : m_nSecondSelection);
    m_choiceTwoInputs->SetSelection(m_bSideBySide ? 1 : 0);
    m_choiceSecond->Enable(m_bSecondOffered);
    m_choiceTwoInputs->Enable(m_bSecondOffered);
    m_takes = qh::takes::Normalised(m_takes);
    m_checkStartOnSound->SetValue(m_takes.bStartOnSound);
    m_spinLevel->SetValue(m_takes.nLevelDb);
    m_spinRelease->SetValue(m_takes.nReleaseSeconds);
    char startAt[8];
    qh::takes::FormatStartAt(m_takes.nStartAtMinute, startAt, sizeof(startAt));
    // Unlike SetValue, ChangeValue sends no text event.
    m_editStartAt->ChangeValue(startAt);
    m_spinStopAfter->SetValue(m_takes.nStopAfterMinutes);
    m_spinSplit->SetValue(m_takes.nSplitMinutes);
    // Setting the check box from code sends no event, so its handler is called by hand to enable
    // or grey the two spin controls.
    wxCommandEvent none;
    OnStartOnSound(none);
}

// Greying leaves the numbers in place, and OnOk reads them even while the box is off.
void CConfigDlg::OnStartOnSound(wxCommandEvent&) {
    m_spinLevel->Enable(m_checkStartOnSound->GetValue());
    m_spinRelease->Enable(m_checkStartOnSound->GetValue());
}

void CConfigDlg::OnOk(wxCommandEvent& event) {
    int minute = qh::takes::kNoStartTime;
    // On a text that does not parse, the handler returns without skipping the event: the dialog
    // stays open, m_takes is unchanged, and the text is selected for retyping.
    if (!qh::takes::ParseStartAt(m_editStartAt->GetValue().utf8_string(), &minute)) {
        qh::ui::CMessageBox::Run(this,
                                 "\"Start at\" takes a time of day as HH:MM (for example 21:00), "
                                 "or nothing for no start time.",
                                 wxOK | wxICON_WARNING);
        m_editStartAt->SetFocus();
        m_editStartAt->SelectAll();
        return;
    }
    // Collected in a local first, so that m_takes only receives a complete, normalised set.
    qh::takes::STakeSettings t;
    t.bStartOnSound = m_checkStartOnSound->GetValue();
    t.nLevelDb = m_spinLevel->GetValue();
    t.nReleaseSeconds = m_spinRelease->GetValue();
    t.nStartAtMinute = minute;
    t.nStopAfterMinutes = m_spinStopAfter->GetValue();
    t.nSplitMinutes = m_spinSplit->GetValue();
    m_takes = qh::takes::Normalised(t);
    event.Skip();  // the dialog's own OK
}

void CConfigDlg::OnSelChangeSecond(wxCommandEvent&) {
    const int sel = m_choiceSecond->GetSelection();
    // "None" at position 0 is stored as -1; other positions are device list positions already and
    // are stored as they are.
    if (sel != wxNOT_FOUND)
        m_nSecondSelection = sel == 0 ? -1 : sel;
}

void CConfigDlg::OnSelChangeTwoInputs(wxCommandEvent&) {
    // No selection is -1, not 1, and so counts as mixed.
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
    // The check keeps wxNOT_FOUND (-1) from being used as an index into kChoices; the seconds held
    // so far then stay.
    if (sel >= 0 && sel < static_cast<int>(qh::prerecord::kChoiceCount))
        m_nPreRecordSeconds = qh::prerecord::kChoices[sel];
}
