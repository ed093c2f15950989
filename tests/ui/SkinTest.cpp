// The main window's skin, on the real window under a display: the click zones with their exact
// bounds, the popup menus, the double click on the logo, Escape, the "?" button and the record
// square as it is really painted.
#include <cairo.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "tests/ui/FakeServices.h"
#include "tests/ui/RealInput.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/EncoderHelpDlg.h"
#include "ui/HyperLink.h"
#include "ui/RecordMark.h"
#include "ui/RecorderDlg.h"
#include "ui/Resource.h"

using qh::CAboutDlg;
using qh::CEncoderHelpDlg;
using qh::CHyperLink;
using qh::CRecorderDlg;

using qh::test::CTestModalHook;
using qh::test::ExpectDialog;

using qh::ui::CDesktopActions;
using qh::ui::SystemDesktop;
using qh::ui::SRecorderServices;

namespace {

struct MenuItem {
    int id;
    std::string text;
    bool enabled;
    bool operator==(const MenuItem& o) const {
        return id == o.id && text == o.text && enabled == o.enabled;
    }
};

std::ostream& operator<<(std::ostream& os, const MenuItem& m) {
    return os << m.id << " \"" << m.text << "\"" << (m.enabled ? "" : " grayed");
}

// The desktop requests noted instead of carried out (a real move grabs the pointer; a real
// popup waits for the user).
class CNotedDesktop : public CDesktopActions {
public:
    std::vector<std::string> requests;  // "close", "minimize", "move"
    wxPoint moveFrom;
    std::vector<std::vector<MenuItem>> popups;
    int chooseFromPopup = 0;  // a command the user picks from the next popup; 0: none

    void OpenUrl(const std::string& url) override { SystemDesktop().OpenUrl(url); }
    void RequestClose(wxTopLevelWindow&) override { requests.push_back("close"); }
    void Minimize(wxTopLevelWindow&) override { requests.push_back("minimize"); }
    void StartMove(wxTopLevelWindow&, const wxPoint& screen) override {
        requests.push_back("move");
        moveFrom = screen;
    }
    int TrackPopupMenu(wxTopLevelWindow&, wxMenu& menu) override {
        std::vector<MenuItem> items;
        int chosen = wxID_NONE;
        for (wxMenuItem* item : menu.GetMenuItems()) {
            const int command = item->GetId() + CRecorderDlg::kMenuIdOffset;
            items.push_back({command, item->GetItemLabelText().utf8_string(), item->IsEnabled()});
            // A grayed item cannot be chosen.
            if (command == chooseFromPopup && item->IsEnabled())
                chosen = item->GetId();
        }
        popups.push_back(items);
        return chosen;
    }
};

// The window with its desktop requests noted, and the neighbouring subsystems kept quiet (no
// settings file, no encoder, no display thread).
struct SSkinProbe {
    qh::test::SQuietServices quiet;
    CNotedDesktop desktop;
    SRecorderServices Services() {
        SRecorderServices s = quiet.Services();
        s.pDesktop = &desktop;
        return s;
    }
};

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_TOOLKIT();
        CTestModalHook hook(__FILE__, __LINE__, "open");
        m_dlg = std::make_unique<CRecorderDlg>(m_driver, m_probe.Services());
        m_dlg->Show();
        hook.CheckUnmetExpectations();
        // No blocks either: the tests set the recording flag and the calibration request by
        // hand, which the block processing would otherwise answer at once (no file is open).
        m_dlg->CloseCapture();
        qh::test::Pump(50);
    }
    void TearDown() override {
        if (m_dlg) {
            m_dlg->Close();
            m_dlg.reset();
        }
    }

    // A press of a button of the mouse, delivered to w at its client point p as GTK would.
    static void Press(wxWindow* w, wxEventType type, wxPoint p) {
        wxMouseEvent e(type);
        e.SetPosition(p);
        e.SetEventObject(w);
        e.SetId(w->GetId());
        w->GetEventHandler()->ProcessEvent(e);
    }

    wxWindow* Child(const wxString& label) const {
        for (wxWindow* w : m_dlg->GetChildren())
            if (w->GetLabel() == label)
                return w;
        return nullptr;
    }

    qh::CSimulatedWaveInDriver m_driver{{qh::SimDeviceConfig{}}};
    SSkinProbe m_probe;
    CNotedDesktop& m_desktop = m_probe.desktop;
    std::unique_ptr<CRecorderDlg> m_dlg;
};

struct ZoneCase {
    wxPoint point;
    const char* outcome;  // "close", "minimize", "clip 0", "clip 1", "move"
};

TEST_F(SkinTest, LeftPressActsOnTheFirstZoneThatHolds) {
    const ZoneCase cases[] = {
        {{436, 19}, "close"},    {{455, 0}, "close"},    {{436, 20}, "move"},
        {{435, 19}, "minimize"}, {{421, 0}, "minimize"}, {{420, 0}, "move"},
        {{417, 27}, "clip 0"},   {{425, 35}, "clip 0"},  {{432, 27}, "clip 1"},
        {{440, 35}, "clip 1"},   {{416, 30}, "move"},    {{426, 30}, "move"},
        {{420, 26}, "move"},     {{420, 36}, "move"},    {{431, 30}, "move"},
        {{441, 30}, "move"},     {{200, 250}, "move"},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.point.x << ", " << c.point.y << ")");
        m_desktop.requests.clear();
        m_dlg->m_state.m_meter.m_bClip[0] = 1;
        m_dlg->m_state.m_meter.m_bClip[1] = 1;
        m_dlg->OnLButtonDown(c.point);

        std::string outcome;
        if (!m_desktop.requests.empty())
            outcome = m_desktop.requests[0];
        for (int ch = 0; ch < 2; ++ch)
            if (m_dlg->m_state.m_meter.m_bClip[ch] == 0)
                outcome += (outcome.empty() ? "clip " : " clip ") + std::to_string(ch);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_LE(m_desktop.requests.size(), 1u);
        if (outcome == "move") {
            EXPECT_EQ(m_desktop.moveFrom, m_dlg->ClientToScreen(c.point)) << "moves from the press";
        }
    }
}

// The glyphs, the labels and the frames are GTK widgets without a window of their own: their
// presses must still reach the zones, at the same place; those on the controls and the link
// must not.
TEST_F(SkinTest, PressesOnPlainStaticsReachTheZones) {
    wxWindow* closeGlyph = nullptr;
    wxWindow* minimizeGlyph = nullptr;
    wxWindow* logo = nullptr;
    for (wxWindow* w : m_dlg->GetChildren()) {
        if (!dynamic_cast<wxStaticBitmap*>(w))
            continue;
        const wxPoint at = w->GetPosition();
        (at.x > 430 ? closeGlyph : at.x > 400 ? minimizeGlyph : logo) = w;
    }
    ASSERT_TRUE(closeGlyph && minimizeGlyph && logo);

    Press(closeGlyph, wxEVT_LEFT_DOWN, {2, 2});
    Press(minimizeGlyph, wxEVT_LEFT_DOWN, {2, 2});
    Press(Child("Quaverhound"), wxEVT_LEFT_DOWN, {5, 5});
    Press(logo, wxEVT_LEFT_DCLICK, {15, 12});  // (15, 15) in the window: on the logo zone
    EXPECT_EQ(m_desktop.requests, (std::vector<std::string>{"close", "minimize", "move", "close"}));
    EXPECT_EQ(m_desktop.moveFrom,
              m_dlg->ClientToScreen(Child("Quaverhound")->GetPosition() + wxPoint(5, 5)));

    Press(logo, wxEVT_RIGHT_DOWN, {0, 0});
    Press(m_dlg->m_staticStatus, wxEVT_LEFT_DOWN, {100, 5});
    EXPECT_EQ(m_desktop.popups.size(), 1u) << "the logo's menu";
    EXPECT_EQ(m_desktop.requests.back(), "move") << "the status line is part of the surface";

    m_desktop.requests.clear();
    const auto opener = CHyperLink::SetOpener([](const wxString&) {});
    for (wxWindow* control :
         {static_cast<wxWindow*>(m_dlg->m_editPath), static_cast<wxWindow*>(m_dlg->m_btnRecord),
          static_cast<wxWindow*>(m_dlg->m_formatRadios[qh::kFormatWav]),
          static_cast<wxWindow*>(m_dlg->m_linkSite)})
        Press(control, wxEVT_LEFT_DOWN, {3, 3});
    CHyperLink::SetOpener(opener);
    EXPECT_TRUE(m_desktop.requests.empty());
}

TEST_F(SkinTest, RightPressOpensTheMeterOrTheLogoMenu) {
    const std::vector<MenuItem> meterMenu = {{ID_RESET_CLIP, "Reset clip", true},
                                             {ID_CALIBRATE_DC_OFFSET, "Calibrate DC offset", true},
                                             {ID_CONFIGURATION, "Configuration", true}};
    const std::vector<MenuItem> logoMenu = {{ID_MENU_CLOSE, "Close", true},
                                            {ID_MENU_ABOUT, "About", true}};
    struct Case {
        wxPoint point;
        const std::vector<MenuItem>* menu;  // null: nothing happens
    };
    const Case cases[] = {
        {{401, 21}, &meterMenu}, {{455, 322}, &meterMenu}, {{400, 100}, nullptr},
        {{450, 20}, nullptr},    {{16, 16}, &logoMenu},    {{0, 0}, &logoMenu},
        {{17, 10}, nullptr},     {{10, 17}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.point.x << ", " << c.point.y << ")");
        m_desktop.popups.clear();
        m_desktop.requests.clear();
        m_dlg->OnRButtonDown(c.point);
        if (c.menu == nullptr) {
            EXPECT_TRUE(m_desktop.popups.empty());
        } else {
            ASSERT_EQ(m_desktop.popups.size(), 1u);
            EXPECT_EQ(m_desktop.popups[0], *c.menu);
        }
        EXPECT_TRUE(m_desktop.requests.empty());
    }

    // While recording, "Configuration" is grayed; once stopped it can be chosen again.
    m_dlg->m_state.m_bRecording = 1;
    m_desktop.popups.clear();
    m_dlg->OnRButtonDown({420, 100});
    m_dlg->m_state.m_bRecording = 0;
    m_dlg->OnRButtonDown({420, 100});
    ASSERT_EQ(m_desktop.popups.size(), 2u);
    EXPECT_EQ(m_desktop.popups[0][2], (MenuItem{ID_CONFIGURATION, "Configuration", false}));
    EXPECT_EQ(m_desktop.popups[1], meterMenu);
}

TEST_F(SkinTest, MenuCommandsReachTheirHandlers) {
    m_dlg->m_state.m_meter.m_bClip[0] = 1;
    m_dlg->m_state.m_meter.m_bClip[1] = 1;
    m_desktop.chooseFromPopup = ID_RESET_CLIP;
    m_dlg->OnRButtonDown({420, 100});
    EXPECT_EQ(m_dlg->m_state.m_meter.m_bClip[0], 0);
    EXPECT_EQ(m_dlg->m_state.m_meter.m_bClip[1], 0);

    m_desktop.chooseFromPopup = ID_CALIBRATE_DC_OFFSET;
    m_dlg->OnRButtonDown({420, 100});
    EXPECT_EQ(m_dlg->m_state.m_bCalibrateDc, 1);

    m_desktop.chooseFromPopup = ID_MENU_CLOSE;
    m_dlg->OnRButtonDown({5, 5});
    EXPECT_EQ(m_desktop.requests, (std::vector<std::string>{"close"}));

    m_desktop.chooseFromPopup = ID_MENU_ABOUT;
    wxTEST_DIALOG(m_dlg->OnRButtonDown({5, 5}),
                  ExpectDialog<CAboutDlg>([](CAboutDlg*) { return wxID_OK; }));
    EXPECT_EQ(m_desktop.requests.size(), 1u);
    EXPECT_TRUE(m_dlg->IsShown());
}

TEST_F(SkinTest, DoubleClickClosesOnlyOnTheLogo) {
    for (const wxPoint p : {wxPoint(17, 16), wxPoint(16, 17), wxPoint(200, 100)})
        m_dlg->OnLButtonDblClk(p);
    EXPECT_TRUE(m_desktop.requests.empty());
    m_dlg->OnLButtonDblClk({16, 16});
    EXPECT_EQ(m_desktop.requests, (std::vector<std::string>{"close"}));
}

TEST_F(SkinTest, RealCloseRequestRunsTheClosingSequence) {
    // The window's own close request (not the probe's), as the close zone posts it.
    SystemDesktop().RequestClose(*m_dlg);
    EXPECT_TRUE(m_dlg->IsShown()) << "posted, not run at once";
    qh::test::Pump(1000, [&] { return !m_dlg->IsShown(); });
    EXPECT_FALSE(m_dlg->IsShown());
    EXPECT_EQ(m_dlg->m_state.m_pfBlock, nullptr) << "the closing sequence ran";
}

TEST_F(SkinTest, EscapeChangesNothing) {
    m_dlg->m_editPath->ChangeValue("/tmp/take.wav");
    m_dlg->m_editPath->SetFocus();
    for (wxWindow* target :
         {static_cast<wxWindow*>(m_dlg->m_editPath), static_cast<wxWindow*>(m_dlg->m_btnRecord),
          static_cast<wxWindow*>(m_dlg.get())}) {
        for (wxEventType type : {wxEVT_CHAR_HOOK, wxEVT_KEY_DOWN, wxEVT_CHAR}) {
            wxKeyEvent key(type);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(target);
            target->GetEventHandler()->ProcessEvent(key);
        }
    }
    qh::test::Pump(100);
    EXPECT_TRUE(m_dlg->IsShown());
    EXPECT_NE(m_dlg->m_state.m_pfBlock, nullptr) << "no closing sequence";
    EXPECT_EQ(m_dlg->m_state.m_bRecording, 0);
    EXPECT_EQ(m_dlg->m_editPath->GetValue(), "/tmp/take.wav");
    EXPECT_TRUE(m_desktop.requests.empty());
}

std::vector<CEncoderHelpDlg*> HelpWindows() {
    std::vector<CEncoderHelpDlg*> found;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* help = dynamic_cast<CEncoderHelpDlg*>(w))
            found.push_back(help);
    return found;
}

TEST_F(SkinTest, EachQuestionMarkOpensAnotherHelpWindowThatFreesItselfWhenClosed) {
    ASSERT_TRUE(HelpWindows().empty());
    auto* button = wxStaticCast(m_dlg->FindWindow(IDC_ENCODER_HELP), wxButton);
    for (int press = 0; press < 2; ++press) {
        wxCommandEvent click(wxEVT_BUTTON, IDC_ENCODER_HELP);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
    std::vector<CEncoderHelpDlg*> help = HelpWindows();
    ASSERT_EQ(help.size(), 2u);
    EXPECT_NE(help[0], help[1]);
    for (CEncoderHelpDlg* h : help) {
        EXPECT_TRUE(h->IsShown());
        EXPECT_FALSE(h->IsModal());
        EXPECT_EQ(h->GetParent(), nullptr);
        EXPECT_EQ(h->GetTitle(), "MP3 encoder");
    }

    // Cancel frees one, the close box the other.
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    cancel.SetEventObject(help[0]->FindWindow(wxID_CANCEL));
    help[0]->FindWindow(wxID_CANCEL)->GetEventHandler()->ProcessEvent(cancel);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(HelpWindows(), (std::vector<CEncoderHelpDlg*>{help[1]}));
    help[1]->Close();
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(HelpWindows().empty());
    EXPECT_TRUE(m_dlg->IsShown());
}

// The window's pixel at client point p, as the window draws itself: its paint handler and its
// children rendered into an image of our own, so no other window on the shared display can
// stand in front of it.
std::string PaintedColourAt(wxWindow* w, wxPoint p) {
    GtkWidget* client = w->m_wxwindow;
    GtkAllocation a;
    gtk_widget_get_allocation(client, &a);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(client, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + p.y * cairo_image_surface_get_stride(surface);
    const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[p.x];
    cairo_surface_destroy(surface);
    return wxColour((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF)
        .GetAsString(wxC2S_CSS_SYNTAX)
        .utf8_string();
}

// The record square as the window's own repaint draws it (an exposure, a remap): red only
// while recording in the blink's on phase, a red outline round black while armed, black
// otherwise; each look drawn over the one before.
TEST_F(SkinTest, RecordSquareIsRedOnlyWhileRecordingInTheOnPhase) {
    // The window's own square is black while no recording runs, and just outside it the
    // frame's black.
    for (const wxPoint p : {wxPoint(110, 80), wxPoint(116, 86), wxPoint(113, 83), wxPoint(109, 83),
                            wxPoint(117, 83), wxPoint(113, 79), wxPoint(113, 87)})
        EXPECT_EQ(PaintedColourAt(m_dlg.get(), p), "rgb(0, 0, 0)") << p.x << ", " << p.y;

    // The looks, on a square of its own (the window's own blinks with the display thread).
    using EState = qh::ui::CRecordMark::EState;
    auto* mark = new qh::ui::CRecordMark(m_dlg.get(), wxRect(300, 100, 7, 7));
    mark->Raise();
    // Laid out: the toolkit draws a window whose layout is pending as nothing.
    auto placed = [&] {
        GtkAllocation a;
        gtk_widget_get_allocation(mark->m_widget, &a);
        return mark->IsShownOnScreen() && a.width == 7 && a.height == 7;
    };
    qh::test::Pump(5000, placed);
    ASSERT_TRUE(placed());
    constexpr const char* kRed = "rgb(255, 0, 0)";
    constexpr const char* kBlack = "rgb(0, 0, 0)";
    struct Case {
        EState state;
        bool blinkOn;
        const char* corner;  // and every pixel of the rim
        const char* middle;
    };
    const Case cases[] = {{EState::Stopped, false, kBlack, kBlack},
                          {EState::Recording, true, kRed, kRed},
                          {EState::Recording, false, kBlack, kBlack},
                          {EState::Armed, false, kRed, kBlack},
                          {EState::Armed, true, kRed, kBlack},
                          {EState::Recording, true, kRed, kRed},
                          {EState::Stopped, true, kBlack, kBlack}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "state " << int(c.state) << ", blink " << int(c.blinkOn));
        mark->Show(c.state, c.blinkOn);
        for (const wxPoint p : {wxPoint(300, 100), wxPoint(306, 106), wxPoint(303, 100),
                                wxPoint(300, 103), wxPoint(306, 103), wxPoint(303, 106)})
            EXPECT_EQ(PaintedColourAt(m_dlg.get(), p), c.corner) << p.x << ", " << p.y;
        for (const wxPoint p : {wxPoint(301, 101), wxPoint(303, 103), wxPoint(305, 105)})
            EXPECT_EQ(PaintedColourAt(m_dlg.get(), p), c.middle) << p.x << ", " << p.y;
    }
    mark->Destroy();
}

}  // namespace
namespace {

// The cursor the window's own GDK window asks for: "default" (none of its own), "hand" or
// another. Not by the cursor's type: under Wayland GDK makes every cursor from the theme by
// name, and each reads GDK_CURSOR_IS_PIXMAP. The hand is the display's own, of which GDK keeps
// one per display on both backends.
std::string CursorOver(wxWindow* w) {
    GdkWindow* window = gtk_widget_get_window(w->m_wxwindow);
    GdkCursor* c = gdk_window_get_cursor(window);
    if (c == nullptr)
        return "default";
    GdkCursor* hand = gdk_cursor_new_for_display(gdk_window_get_display(window), GDK_HAND2);
    const bool isHand = c == hand;
    if (hand != nullptr)
        g_object_unref(hand);
    return isHand ? "hand" : "type " + std::to_string(gdk_cursor_get_cursor_type(c));
}

// The main window runs modally for the whole program; a help note opened from it must still
// take the pointer (a modal window's grab would send its presses to the main window).
void HelpNoteTakesThePointerUnderTheModalMainWindow() {
    qh::CSimulatedWaveInDriver driver{{qh::SimDeviceConfig{}}};
    SSkinProbe probe;
    CRecorderDlg dlg(driver, probe.Services());
    CTestModalHook::s_runForReal = [](wxDialog* d) {
        return dynamic_cast<CRecorderDlg*>(d) != nullptr;
    };
    bool helpFreed = false;
    dlg.CallAfter([&] {
        dlg.OnEncoderHelp();
        std::vector<CEncoderHelpDlg*> help = HelpWindows();
        if (help.size() != 1u) {
            ADD_FAILURE() << help.size() << " help windows";
            dlg.EndModal(wxID_CANCEL);
            return;
        }
        help[0]->Move(0, 0);
        qh::test::Pump(100);
        wxWindow* cancel = help[0]->FindWindow(wxID_CANCEL);
        EXPECT_TRUE(qh::test::MovePointer(cancel, wxPoint(10, 5)));
        qh::test::Pump(50);
        EXPECT_TRUE(qh::test::ClickAt(cancel, wxPoint(10, 5)));
        qh::test::Pump(300, [] {
            wxTheApp->ProcessIdle();
            return HelpWindows().empty();
        });
        helpFreed = HelpWindows().empty();
        qh::test::ParkPointer();
        dlg.EndModal(wxID_CANCEL);
    });
    {
        CTestModalHook hook(__FILE__, __LINE__, "modal run");
        dlg.ShowModal();
    }
    CTestModalHook::s_runForReal = nullptr;
    EXPECT_TRUE(helpFreed);
    for (CEncoderHelpDlg* h : HelpWindows())
        h->Destroy();
    wxTheApp->ProcessIdle();
}

// The same through the real pointer (the X server's or the compositor's), which only this test
// moves: GTK hands the presses over
// the glyphs and the title to those widgets, the skin takes them back; the link sees the pointer
// come and go. The window sits in the screen's corner, away from the centred windows of other
// tests.
TEST_F(SkinTest, RealPointerReachesTheZonesTheLinkAndTheHelpNote) {
    m_dlg->Move(0, 0);
    m_dlg->Raise();
    qh::test::Pump(100);
    std::vector<std::string> opened;
    const auto opener =
        CHyperLink::SetOpener([&](const wxString& url) { opened.push_back(url.utf8_string()); });
    CHyperLink* link = CHyperLink::Of(m_dlg->m_linkSite);
    ASSERT_NE(link, nullptr);

    auto moveTo = [&](int x, int y) {
        EXPECT_TRUE(qh::test::MovePointer(m_dlg.get(), wxPoint(x, y)));
        qh::test::Pump(80);
    };
    auto clickAt = [&](int x, int y) {
        EXPECT_TRUE(qh::test::ClickAt(m_dlg.get(), wxPoint(x, y)));
        qh::test::Pump(80);
    };
    clickAt(428, 10);  // the minimize glyph
    clickAt(30, 10);   // the title
    EXPECT_EQ(m_desktop.requests, (std::vector<std::string>{"minimize", "move"}));
    EXPECT_EQ(CursorOver(m_dlg.get()), "default");

    const wxPoint onLink = m_dlg->m_linkSite->GetPosition() + wxPoint(20, 6);
    moveTo(onLink.x, onLink.y);
    EXPECT_TRUE(link->IsOverControl());
    EXPECT_EQ(link->GetRedrawCount(), 1);
    EXPECT_EQ(CursorOver(m_dlg.get()), "hand");
    clickAt(onLink.x + 5, onLink.y + 1);
    EXPECT_EQ(link->GetRedrawCount(), 1);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(link->IsVisited());

    moveTo(onLink.x, onLink.y + 25);  // below the link
    qh::test::Pump(200, [&] { return !link->IsOverControl(); });
    EXPECT_FALSE(link->IsOverControl());
    EXPECT_EQ(link->GetRedrawCount(), 2);
    EXPECT_EQ(CursorOver(m_dlg.get()), "default") << "the hand over the text only";
    EXPECT_EQ(m_desktop.requests.size(), 2u) << "the link's click is its own";

    qh::test::ParkPointer();
    qh::test::Pump(30);
    CHyperLink::SetOpener(opener);
    m_dlg->Close();
    m_dlg.reset();

    // In this test too: only one test at a time may move the shared pointer.
    HelpNoteTakesThePointerUnderTheModalMainWindow();
}

}  // namespace
