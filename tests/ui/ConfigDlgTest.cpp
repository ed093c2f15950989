// The Configuration dialog on its own: the name table and the selection in and out.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "tests/ui/UiTestSupport.h"
#include "ui/ConfigDlg.h"
#include "ui/MessageBox.h"
#include "ui/Resource.h"

using qh::CConfigDlg;

namespace {

// Reads the rows back from the list control and not from the dialog's stored names, so the tests
// call InitDialog first to have it filled.
std::vector<std::string> Listed(const CConfigDlg& dlg) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < dlg.m_listDevices->GetCount(); ++i)
        names.push_back(dlg.m_listDevices->GetString(i).utf8_string());
    return names;
}

// The names count from 1 while positions count from 0: Numbered(3) ends with "Input 3" at index 2.
std::vector<std::string> Numbered(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back("Input " + std::to_string(i + 1));
    return names;
}

class ConfigDlgTest : public ::testing::Test {
protected:
    void SetUp() override { QH_REQUIRE_TOOLKIT(); }
};

TEST_F(ConfigDlgTest, AddNameRefusesEmptyAndBeyondTheSixtyFourth) {
    {
        SCOPED_TRACE("empty names are refused and the names after them move up");
        CConfigDlg dlg;
        EXPECT_TRUE(dlg.AddName("Line in"));
        EXPECT_FALSE(dlg.AddName(""));
        EXPECT_FALSE(dlg.AddName(nullptr));
        EXPECT_TRUE(dlg.AddName("USB audio"));
        // Only the two accepted names count; the refused ones leave no gap between them.
        EXPECT_EQ(dlg.m_nCount, 2);
        dlg.InitDialog();
        EXPECT_EQ(Listed(dlg), (std::vector<std::string>{"Line in", "USB audio"}));
    }
    {
        SCOPED_TRACE("the 65th name is refused");
        CConfigDlg dlg;
        // Two names more than fit: indices 0 to 63 are accepted, and 64 and 65 show that a refusal
        // is repeated and changes nothing.
        const std::vector<std::string> names = Numbered(66);
        for (int i = 0; i < 66; ++i)
            EXPECT_EQ(dlg.AddName(names[i].c_str()), i < 64) << i;
        EXPECT_EQ(dlg.m_nCount, 64);
        dlg.InitDialog();
        const std::vector<std::string> listed = Listed(dlg);
        // Must stop the test on a mismatch, because front and back need a list that is not empty.
        ASSERT_EQ(listed.size(), 64u);
        EXPECT_EQ(listed.front(), "Input 1");
        EXPECT_EQ(listed.back(), "Input 64");
    }
    {
        SCOPED_TRACE("the dialog keeps its own copies");
        CConfigDlg dlg;
        // A writable array, so it can be changed after AddName. A dialog that had kept the pointer
        // would list "Xicrophone".
        char name[] = "Microphone";
        EXPECT_TRUE(dlg.AddName(name));
        name[0] = 'X';
        dlg.InitDialog();
        EXPECT_EQ(Listed(dlg), (std::vector<std::string>{"Microphone"}));
    }
}

struct SelectionCase {
    int count;
    int selectionIn;
    int listed;  // the list's selection after opening
};

TEST_F(ConfigDlgTest, OpensOnTheGivenPositionOrOnNothing) {
    // With three names, positions 0 and 2 are the ends of the valid range. One past the end, -1,
    // and 0 in an empty list must all select nothing.
    const SelectionCase cases[] = {
        {3, 0, 0}, {3, 2, 2}, {3, 3, wxNOT_FOUND}, {3, -1, wxNOT_FOUND}, {0, 0, wxNOT_FOUND},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " names, selection " << c.selectionIn);
        CConfigDlg dlg;
        for (const std::string& n : Numbered(c.count))
            dlg.AddName(n.c_str());
        // Set before InitDialog, which is where the list takes its opening selection from.
        dlg.m_nSelection = c.selectionIn;
        dlg.InitDialog();
        EXPECT_EQ(dlg.m_listDevices->GetSelection(), c.listed);
        // Untouched, the selection goes out as it came in.
        EXPECT_EQ(dlg.m_nSelection, c.selectionIn);
    }
}

TEST_F(ConfigDlgTest, UserChoiceBecomesTheSelection) {
    CConfigDlg dlg;
    for (const std::string& n : Numbered(3))
        dlg.AddName(n.c_str());
    // Starts on another row than the one picked below, so the final 2 can only come from the pick.
    dlg.m_nSelection = 0;
    dlg.InitDialog();
    // SetSelection sends no event in wxWidgets, so the event a user's click would cause is built
    // by hand.
    dlg.m_listDevices->SetSelection(2);
    wxCommandEvent pick(wxEVT_LISTBOX, IDC_DEVICES);
    pick.SetInt(2);
    pick.SetEventObject(dlg.m_listDevices);
    // ProcessEvent runs the handlers before it returns, and a command event the list does not
    // handle goes up to its parent, so the result can be checked at once.
    dlg.m_listDevices->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(dlg.m_nSelection, 2);
}

TEST_F(ConfigDlgTest, TemplateControls) {
    CConfigDlg dlg;
    EXPECT_EQ(dlg.GetTitle(), "Configuration");
    // The device part as it always was; the seconds kept before Record below the buttons, and
    // the input also recorded and the hands-free choices below them.
    EXPECT_EQ(dlg.GetClientSize(), wxSize(371, 317));
    auto* ok = dynamic_cast<wxButton*>(dlg.FindWindow(wxID_OK));
    auto* cancel = dynamic_cast<wxButton*>(dlg.FindWindow(wxID_CANCEL));
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->GetLabel(), "OK");
    EXPECT_EQ(cancel->GetLabel(), "Cancel");
    EXPECT_EQ(ok->GetRect(), wxRect(96, 124, 75, 23));
    EXPECT_EQ(cancel->GetRect(), wxRect(192, 124, 75, 23));
    EXPECT_EQ(dlg.m_listDevices->GetRect(), wxRect(9, 29, 351, 65));
    EXPECT_EQ(dlg.GetDefaultItem(), ok);
    EXPECT_FALSE(dlg.m_listDevices->HasFlag(wxLB_SORT));
    EXPECT_FALSE(dlg.m_listDevices->HasMultipleSelection());
    EXPECT_EQ(dlg.GetBackgroundColour(), *wxBLACK);
    // A tool window, as the About box and the encoder note: the small caption of a utility.
    EXPECT_TRUE(dlg.HasFlag(wxFRAME_TOOL_WINDOW));
}

// The choice shows the seconds given in (a value that is no choice as the one it reads as) and
// hands the user's pick back out.
TEST_F(ConfigDlgTest, KeepBeforeRecordInAndOut) {
    CConfigDlg dlg;
    ASSERT_NE(dlg.m_choicePreRecord, nullptr);
    std::vector<std::string> items;
    for (unsigned i = 0; i < dlg.m_choicePreRecord->GetCount(); ++i)
        items.push_back(dlg.m_choicePreRecord->GetString(i).utf8_string());
    EXPECT_EQ(items, (std::vector<std::string>{"Off", "2 s", "5 s", "10 s", "30 s"}));
    dlg.m_nPreRecordSeconds = 7;
    dlg.InitDialog();
    EXPECT_EQ(dlg.m_choicePreRecord->GetSelection(), 2);
    EXPECT_EQ(dlg.m_nPreRecordSeconds, 5);
    dlg.m_choicePreRecord->SetSelection(4);
    wxCommandEvent pick(wxEVT_CHOICE, IDC_PRERECORD);
    pick.SetInt(4);
    pick.SetEventObject(dlg.m_choicePreRecord);
    dlg.m_choicePreRecord->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(dlg.m_nPreRecordSeconds, 30);
}

}  // namespace

// "Also record" offers none or any named device (not the entry that follows the desktop's
// choice), "Mixed" or "Side by side"; both come after the others in the tab order.
TEST_F(ConfigDlgTest, AlsoRecordOffersTheNamedInputsAndHowToPutThemTogether) {
    CConfigDlg dlg;
    dlg.AddName("Default input");
    dlg.AddName("Headset Mono");
    dlg.AddName("Monitor of Built-in Audio Analog Stereo");
    dlg.m_nSecondSelection = 2;
    dlg.m_bSideBySide = true;
    dlg.InitDialog();
    ASSERT_NE(dlg.m_choiceSecond, nullptr);
    ASSERT_NE(dlg.m_choiceTwoInputs, nullptr);
    ASSERT_EQ(dlg.m_choiceSecond->GetCount(), 3u);
    EXPECT_EQ(dlg.m_choiceSecond->GetString(0), "None");
    EXPECT_EQ(dlg.m_choiceSecond->GetString(2), "Monitor of Built-in Audio Analog Stereo");
    EXPECT_EQ(dlg.m_choiceSecond->GetSelection(), 2);
    EXPECT_EQ(dlg.m_choiceTwoInputs->GetString(0), "Mixed");
    EXPECT_EQ(dlg.m_choiceTwoInputs->GetString(1), "Side by side");
    EXPECT_EQ(dlg.m_choiceTwoInputs->GetSelection(), 1);

    struct Pick {
        wxChoice* choice;
        int id;
        int item;
    };
    for (const Pick& p : {Pick{dlg.m_choiceSecond, IDC_SECOND_INPUT, 0},
                          Pick{dlg.m_choiceTwoInputs, IDC_TWO_INPUTS, 0}}) {
        p.choice->SetSelection(p.item);
        wxCommandEvent ev(wxEVT_CHOICE, p.id);
        ev.SetInt(p.item);
        ev.SetEventObject(p.choice);
        p.choice->GetEventHandler()->ProcessEvent(ev);
    }
    EXPECT_EQ(dlg.m_nSecondSelection, -1);
    EXPECT_FALSE(dlg.m_bSideBySide);

    const wxWindowList& children = dlg.GetChildren();
    const int preRecord = children.IndexOf(dlg.m_choicePreRecord);
    EXPECT_GT(children.IndexOf(dlg.m_choiceSecond), preRecord);
    EXPECT_GT(children.IndexOf(dlg.m_choiceTwoInputs), children.IndexOf(dlg.m_choiceSecond));
    EXPECT_TRUE(dlg.m_choiceSecond->IsEnabled());

    // A second input that cannot be kept (no name to keep it by): both controls greyed.
    CConfigDlg unnamed;
    unnamed.AddName("Default input");
    unnamed.AddName("Line In (Realtek)");
    unnamed.m_bSecondOffered = false;
    unnamed.InitDialog();
    EXPECT_FALSE(unnamed.m_choiceSecond->IsEnabled());
    EXPECT_FALSE(unnamed.m_choiceTwoInputs->IsEnabled());
}

namespace {

// The hands-free choices: shown as given, each control after the earlier ones in the tab order
// (so the keyboard reaches them), the level and release greyed without "Start on sound", and
// OK hands the user's values out, refusing a start time that is no HH:MM with a message while
// the dialog stays open.
TEST_F(ConfigDlgTest, HandsFreeChoicesInAndOut) {
    CConfigDlg dlg;
    dlg.m_takes.bStartOnSound = false;
    dlg.m_takes.nLevelDb = -42;
    dlg.m_takes.nReleaseSeconds = 12;
    dlg.m_takes.nStartAtMinute = 21 * 60;
    dlg.m_takes.nStopAfterMinutes = 90;
    dlg.m_takes.nSplitMinutes = 30;
    dlg.InitDialog();
    EXPECT_FALSE(dlg.m_checkStartOnSound->GetValue());
    EXPECT_EQ(dlg.m_spinLevel->GetValue(), -42);
    EXPECT_EQ(dlg.m_spinRelease->GetValue(), 12);
    EXPECT_EQ(dlg.m_editStartAt->GetValue(), "21:00");
    EXPECT_EQ(dlg.m_spinStopAfter->GetValue(), 90);
    EXPECT_EQ(dlg.m_spinSplit->GetValue(), 30);
    EXPECT_FALSE(dlg.m_spinLevel->IsEnabled());
    EXPECT_FALSE(dlg.m_spinRelease->IsEnabled());
    EXPECT_EQ(dlg.m_spinLevel->GetMin(), -60);
    EXPECT_EQ(dlg.m_spinLevel->GetMax(), -1);
    EXPECT_EQ(dlg.m_spinRelease->GetMin(), 1);
    EXPECT_EQ(dlg.m_spinRelease->GetMax(), 600);
    EXPECT_EQ(dlg.m_spinSplit->GetMax(), 1440);

    const wxWindowList& children = dlg.GetChildren();
    int before = children.IndexOf(dlg.m_choiceTwoInputs);
    for (wxWindow* w : std::vector<wxWindow*>{dlg.m_checkStartOnSound, dlg.m_spinLevel,
                                              dlg.m_spinRelease, dlg.m_editStartAt,
                                              dlg.m_spinStopAfter, dlg.m_spinSplit}) {
        EXPECT_GT(children.IndexOf(w), before);
        EXPECT_TRUE(w->AcceptsFocus());
        before = children.IndexOf(w);
    }

    dlg.m_checkStartOnSound->SetValue(true);
    wxCommandEvent check(wxEVT_CHECKBOX, IDC_START_ON_SOUND);
    check.SetEventObject(dlg.m_checkStartOnSound);
    dlg.m_checkStartOnSound->GetEventHandler()->ProcessEvent(check);
    EXPECT_TRUE(dlg.m_spinLevel->IsEnabled());
    dlg.m_spinLevel->SetValue(-20);

    auto pressOk = [&dlg] {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(dlg.FindWindow(wxID_OK));
        dlg.FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
    };
    dlg.m_editStartAt->ChangeValue("25:00");
    wxTEST_DIALOG(pressOk(), qh::test::ExpectDialog<qh::ui::CMessageBox>([](qh::ui::CMessageBox* box) {
                      EXPECT_NE(box->GetMessage().find("HH:MM"), wxString::npos);
                      return wxID_OK;
                  }));
    EXPECT_EQ(dlg.m_takes.nStartAtMinute, 21 * 60) << "a refused time changes nothing";
    EXPECT_FALSE(dlg.m_takes.bStartOnSound);

    dlg.m_editStartAt->ChangeValue("");
    pressOk();
    EXPECT_EQ(dlg.m_takes.nStartAtMinute, qh::takes::kNoStartTime);
    EXPECT_TRUE(dlg.m_takes.bStartOnSound);
    EXPECT_EQ(dlg.m_takes.nLevelDb, -20);
    EXPECT_EQ(dlg.m_takes.nSplitMinutes, 30);
}

}  // namespace
