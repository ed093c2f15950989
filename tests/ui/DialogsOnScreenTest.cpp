// The dialogs as the display shows them, under X and under Wayland: the About box, the encoder
// note, the Configuration dialog and a message box each open over the main window, on top of
// it, with the keyboard (a real Escape closes them), and ask the display to keep them over it
// (transient for it: the desktop's window manager or compositor does the keeping; the test
// displays have none that enforce it). The display, not the toolkit, says where the windows are
// and which has the keyboard. And the main window's link under the real pointer: white while
// hovered, its tooltip, and a click that hands the page to the desktop's xdg-open.
#include <unistd.h>
#include <wx/app.h>
#include <gtk/gtk.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "tests/ui/FakeServices.h"
#include "tests/ui/RealInput.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/EncoderHelpDlg.h"
#include "ui/HyperLink.h"
#include "ui/MessageBox.h"
#include "ui/RecorderDlg.h"

using qh::CEncoderHelpDlg;
using qh::CHyperLink;
using qh::CRecorderDlg;

using qh::ui::CMessageBox;

namespace {

using qh::test::TestDisplay;
using qh::test::TestWindow;

class CDialogsDlg : public CRecorderDlg {
public:
    using CRecorderDlg::CRecorderDlg;
    void OpenAbout() { OnMenuAbout(); }
    void OpenHelp() { OnEncoderHelp(); }
};

struct DialogCase {
    const char* title;  // as the display names it
    std::function<void(CDialogsDlg&)> open;  // returns once the dialog is closed, or at once
};

// What the display showed while the dialog was up.
struct Seen {
    bool shown = false;
    bool onTop = false;        // the topmost of our windows
    bool overMain = false;     // its centre inside the main window
    bool focused = false;      // it had the keyboard
    bool keptAbove = false;    // transient for the main window
    bool escapeSent = false;
    std::string where;
};

std::string Describe(const qh::test::ScreenRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

TEST(DialogsOnScreenTest, EachDialogOpensOverTheWindowOnTopWithTheKeyboard) {
    QH_REQUIRE_TOOLKIT();
    const std::string missing = TestDisplay().MissingTool();
    ASSERT_TRUE(missing.empty()) << missing << " is missing";
    qh::CSimulatedWaveInDriver driver{{qh::SimDeviceConfig{}}};
    qh::test::SQuietServices quiet;  // no settings file, no encoder, no display thread
    CDialogsDlg main(driver, quiet.Services());
    main.Show();
    qh::test::Pump(2000, [&] { return main.IsShownOnScreen(); });
    const TestWindow mainOnScreen = qh::test::OnScreen(&main);
    ASSERT_FALSE(mainOnScreen.id.empty()) << "the main window is on the screen";
    ASSERT_TRUE(qh::test::FocusFromOutside(&main));

    const DialogCase cases[] = {
        {"About Quaverhound", [](CDialogsDlg& d) { d.OpenAbout(); }},
        {"MP3 encoder", [](CDialogsDlg& d) { d.OpenHelp(); }},
        {"Configuration", [](CDialogsDlg& d) { d.OnConfiguration(); }},
        {"quaverhound", [](CDialogsDlg& d) { CMessageBox::Run(&d, "A message", wxOK); }},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.title);
        Seen seen;
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        // Looked at from a timer, so that it runs inside a modal dialog's own loop as well.
        wxTimer look;
        look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (seen.escapeSent)
                return;
            std::vector<TestWindow> ours = TestDisplay().Windows(getpid());
            TestWindow dialog;
            for (const TestWindow& w : ours)
                if (w.title == c.title)
                    dialog = w;
            // Only a fault waits this long; a sanitizer build on a loaded machine may take
            // several seconds to bring a dialog up.
            const bool late = Clock::now() - start > std::chrono::seconds(30);
            if (dialog.id.empty()) {
                if (late) {
                    // A fault: close whatever came up, so the test goes on.
                    seen.escapeSent = true;
                    TestDisplay().Key("Escape");
                }
                return;
            }
            if (!seen.shown) {
                seen.shown = true;
                seen.onTop = ours.back().id == dialog.id;
                const int cx = dialog.place.x + dialog.place.width / 2;
                const int cy = dialog.place.y + dialog.place.height / 2;
                const auto& m = mainOnScreen.place;
                seen.overMain = cx > m.x && cx < m.x + m.width && cy > m.y && cy < m.y + m.height;
                seen.where = Describe(dialog.place) + " over " + Describe(m);
            }
            if (!seen.focused) {
                // The X test display has no window manager, which is what gives a new window
                // the keyboard there: the test does it. The compositor does it itself.
                if (std::string(TestDisplay().Name()) == "x")
                    TestDisplay().Focus(dialog);
                seen.focused = TestDisplay().FocusedId() == dialog.id;
                if (!seen.focused && !late)
                    return;
            }
            for (wxWindow* w : wxTopLevelWindows)
                if (w != &main && w->GetLabel() == c.title)
                    seen.keptAbove = gtk_window_get_transient_for(GTK_WINDOW(w->GetHandle())) ==
                                     GTK_WINDOW(main.GetHandle());
            seen.escapeSent = true;
            TestDisplay().Key("Escape");
        });
        look.Start(100);
        c.open(main);
        qh::test::Pump(6000, [&] {
            if (!seen.escapeSent)
                return false;
            wxTheApp->ProcessIdle();
            for (wxWindow* w : wxTopLevelWindows)
                if (w != &main && w->IsShown())
                    return false;
            return true;
        });
        look.Stop();
        EXPECT_TRUE(seen.shown) << "the dialog came up";
        EXPECT_TRUE(seen.onTop) << "on top of the main window";
        EXPECT_TRUE(seen.overMain) << seen.where;
        EXPECT_TRUE(seen.focused) << "it took the keyboard";
        EXPECT_TRUE(seen.keptAbove) << "transient for the main window";
        bool closed = true;
        for (wxWindow* w : wxTopLevelWindows)
            if (w != &main && w->IsShown())
                closed = false;
        EXPECT_TRUE(closed) << "a real Escape closed it";
        // Whatever is left (a fault) goes, so that the next case starts alone.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* help = dynamic_cast<CEncoderHelpDlg*>(w))
                help->Destroy();
        qh::test::Pump(200);
        qh::test::FocusFromOutside(&main);
    }
    main.Close();
    qh::test::Pump(100);
}

// A stand-in xdg-open first on the PATH writes down its arguments.
TEST(DialogsOnScreenTest, TheLinkUnderTheRealPointerOpensThePageThroughXdgOpen) {
    QH_REQUIRE_TOOLKIT();
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qh-xdg-screen-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "args";
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$1\"; } > \"" << out.string()
               << ".tmp\" && mv \"" << out.string() << ".tmp\" \"" << out.string() << "\"\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);

    qh::CSimulatedWaveInDriver driver{{qh::SimDeviceConfig{}}};
    qh::test::SQuietServices quiet;  // no settings file, no encoder, no display thread
    CDialogsDlg main(driver, quiet.Services());
    main.Show();
    qh::test::Pump(2000, [&] { return main.IsShownOnScreen(); });
    // Its place settles once the display has mapped and placed it.
    qh::test::Pump(500);
    CHyperLink* link = CHyperLink::Of(main.m_linkSite);
    ASSERT_NE(link, nullptr);
    const wxColour idle = link->GetTextColour();
    const wxPoint onLink = main.m_linkSite->GetPosition() + wxPoint(20, 6);
    // Across the window onto the link, as a hand moves it.
    for (int above : {60, 30, 10, 0}) {
        EXPECT_TRUE(qh::test::MovePointer(&main, onLink - wxPoint(0, above)));
        qh::test::Pump(80);
    }
    qh::test::Pump(300, [&] { return link->IsOverControl(); });
    EXPECT_TRUE(link->IsOverControl());
    EXPECT_EQ(link->GetTextColour(), wxColour(255, 255, 255)) << "white while hovered";
    EXPECT_NE(idle, wxColour(255, 255, 255));
    EXPECT_EQ(main.m_linkSite->GetToolTipText(), "Help, last versions, contact, manual...");
    EXPECT_TRUE(qh::test::ClickAt(&main, onLink + wxPoint(3, 0)));
    qh::test::Pump(3000, [&] { return fs::exists(out); });
    setenv("PATH", savedPath.c_str(), 1);
    qh::test::ParkPointer();

    std::ifstream in(out);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, link->GetURL().utf8_string());
    EXPECT_NE(arg.find("quaverhound"), std::string::npos) << arg;
    fs::remove_all(dir);
    main.Close();
    qh::test::Pump(100);
}

}  // namespace
