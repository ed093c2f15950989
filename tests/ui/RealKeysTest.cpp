// Enter on the real window, pressed through the display server (X or Wayland) after a real
// click on one of its controls: the key must reach the window whatever had the focus, and a quick series of
// Enters must not answer the overwrite question it brings up. And a real close signal while the
// real popup menu is up. Alone on the display: the keyboard and the pointer are shared.
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "tests/support/WavCheck.h"
#include "tests/ui/FakeServices.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/RealInput.h"
#include "ui/CloseSignals.h"
#include "ui/EncoderHelpDlg.h"
#include "ui/MessageBox.h"
#include "ui/RecorderDlg.h"
#include "ui/Resource.h"

using qh::CEncoderHelpDlg;
using qh::CRecorderDlg;

using qh::test::CTestModalHook;
using qh::test::ExpectDialog;
using qh::test::FinishedWavFrames;

using qh::ui::CMessageBox;
using qh::ui::CDesktopActions;
using qh::ui::SystemDesktop;
using qh::ui::SRecorderServices;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program's desktop, noting whether the window's closing (its settings saved) ran while a
// popup waited for the user.
class CPopupWatch : public CDesktopActions {
public:
    int popupsShown = 0;
    bool inPopup = false;
    bool closedUnderPopup = false;
    qh::test::CNoSettings settings;

    CPopupWatch() {
        settings.onSave = [this] { closedUnderPopup = closedUnderPopup || inPopup; };
    }
    void OpenUrl(const std::string& url) override { SystemDesktop().OpenUrl(url); }
    void RequestClose(wxTopLevelWindow& w) override { SystemDesktop().RequestClose(w); }
    void Minimize(wxTopLevelWindow& w) override { SystemDesktop().Minimize(w); }
    void StartMove(wxTopLevelWindow& w, const wxPoint& screen) override {
        SystemDesktop().StartMove(w, screen);
    }
    int TrackPopupMenu(wxTopLevelWindow& w, wxMenu& menu) override {
        ++popupsShown;
        inPopup = true;
        const int chosen = SystemDesktop().TrackPopupMenu(w, menu);
        inPopup = false;
        return chosen;
    }
    // The window as the program runs it (real encoder bridge and display thread, real popup
    // menus), no settings file.
    SRecorderServices Services() {
        SRecorderServices s;
        s.pSettings = &settings;
        s.pDesktop = this;
        return s;
    }
};

class RealKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_TOOLKIT();
        m_guard = std::make_unique<CTestModalHook>(__FILE__, __LINE__, "no dialog expected");
        char tmpl[] = "/tmp/qh-ui-keys.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_driver.Device(0).signal = qh::SimSignal::Sine;
        m_driver.Device(0).pacing = qh::SimPacing::RealTime;
    }
    void TearDown() override {
        CTestModalHook::s_runForReal = nullptr;
        if (m_dlg) {
            m_dlg->Close();
            m_dlg.reset();
        }
        m_guard.reset();
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }

    // A new window in the screen's corner, holding the keyboard as an activated window does.
    void Open() {
        if (m_dlg) {
            m_dlg->Close();
            m_dlg.reset();
        }
        {
            CTestModalHook hook(__FILE__, __LINE__, "Open");
            m_dlg = std::make_unique<CRecorderDlg>(m_driver, m_watch.Services());
            m_dlg->Move(0, 0);
            m_dlg->Show();
            hook.CheckUnmetExpectations();
        }
        qh::test::Pump(2000, [&] { return m_dlg->IsShownOnScreen(); });
        qh::test::FocusFromOutside(m_dlg.get());
        qh::test::Pump(200);
    }

    // A real click of the pointer on the control.
    void ClickOn(wxWindow* control) {
        EXPECT_TRUE(qh::test::ClickAt(control, wxPoint(6, control->GetSize().y / 2)));
        qh::test::Pump(200);
    }

    // One real Enter; waits until the window has handled it as a start (or a stop).
    void Enter(BYTE expectRecording) {
        qh::test::PressKeys("Return");
        qh::test::Pump(3000, [&] { return m_dlg->m_state.m_bRecording == expectRecording; });
    }

    std::unique_ptr<CTestModalHook> m_guard;
    std::string m_dir;
    qh::CSimulatedWaveInDriver m_driver{std::vector<qh::SimDeviceConfig>(1)};
    CPopupWatch m_watch;
    std::unique_ptr<CRecorderDlg> m_dlg;
};

enum class Clicked { WavRadio, Mp3Radio, Edit, Set, Help, Nothing };

const char* Name(Clicked c) {
    switch (c) {
        case Clicked::WavRadio:
            return "WAV";
        case Clicked::Mp3Radio:
            return "MP3";
        case Clicked::Edit:
            return "edit";
        case Clicked::Set:
            return "Set";
        case Clicked::Help:
            return "?";
        default:
            return "nothing";
    }
}

// Whatever was clicked last, Enter starts a recording and the next Enter stops it, and the
// file is finished.
TEST_F(RealKeysTest, EnterStartsAndStopsWhateverWasClickedLast) {
    for (Clicked clicked : {Clicked::WavRadio, Clicked::Mp3Radio, Clicked::Edit, Clicked::Set,
                            Clicked::Help, Clicked::Nothing}) {
        SCOPED_TRACE(Name(clicked));
        Open();
        const std::string stem = m_dir + "/take-" + std::to_string(int(clicked));
        m_dlg->m_editPath->ChangeValue(wxString::FromUTF8(stem));
        wxWindow* control = nullptr;
        switch (clicked) {
            case Clicked::WavRadio:
                control = m_dlg->m_formatRadios[qh::kFormatWav];
                ClickOn(control);
                break;
            case Clicked::Mp3Radio:
                control = m_dlg->m_formatRadios[qh::kFormatMp3];
                ASSERT_TRUE(control->IsEnabled()) << "lame_enc.so is built beside the tests";
                ClickOn(control);
                break;
            case Clicked::Edit:
                control = m_dlg->m_editPath;
                ClickOn(control);
                break;
            case Clicked::Set:
                control = m_dlg->FindWindow(IDC_SET_PATH);
                wxTEST_DIALOG(ClickOn(control), ExpectDialog<wxFileDialog>(
                                                    [](wxFileDialog*) { return wxID_CANCEL; }));
                break;
            case Clicked::Help: {
                control = m_dlg->FindWindow(IDC_ENCODER_HELP);
                ClickOn(control);
                // The user reads the note, closes it and comes back to the window.
                for (wxWindow* w : wxTopLevelWindows)
                    if (auto* help = dynamic_cast<CEncoderHelpDlg*>(w))
                        help->Destroy();
                qh::test::Pump(100);
                qh::test::FocusFromOutside(m_dlg.get());
                qh::test::Pump(200);
                break;
            }
            case Clicked::Nothing:
                break;
        }
        if (control != nullptr) {
            EXPECT_EQ(wxWindow::FindFocus(), control) << "the click gave it the focus";
        }
        const bool mp3 = clicked == Clicked::Mp3Radio;
        const std::string file = stem + (mp3 ? ".mp3" : ".wav");

        Enter(1);
        ASSERT_EQ(m_dlg->m_state.m_bRecording, 1) << "the first Enter starts";
        EXPECT_STREQ(m_dlg->m_state.m_szPath, file.c_str());
        qh::test::Pump(5000, [&] { return m_dlg->m_state.m_nFramesWritten >= 44100 / 4; });
        Enter(0);
        EXPECT_EQ(m_dlg->m_state.m_bRecording, 0) << "the second Enter stops";
        if (m_dlg->m_state.m_bRecording == 1)
            m_dlg->OnRecord();
        if (mp3) {
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_GT(st.st_size, 1000);
        } else {
            EXPECT_GE(FinishedWavFrames(file), 44100 / 4);
        }
    }
}

// Three quick Enters after a take (stop, start again on the same path, one more) must leave
// the take as it was: the overwrite question comes up, the Enter pressed before it was on
// screen does not answer it, and an Enter pressed while it is read answers No.
TEST_F(RealKeysTest, AQuickSeriesOfEntersDoesNotOverwriteTheTake) {
    Open();
    struct Restore {
        ~Restore() { qh::test::TestDisplay().OffsetKeyTimes(0); }
    } restore;
    // Also with keys stamped an hour ahead of our clock, as a compositor on another time base
    // may stamp them (X stamps its own: there only the first row runs).
    for (const int offsetMs : {0, 3600000}) {
        SCOPED_TRACE(offsetMs);
        if (offsetMs != 0 && !qh::test::TestDisplay().OffsetKeyTimes(offsetMs))
            continue;
        const std::string stem = m_dir + "/take" + std::to_string(offsetMs);
        m_dlg->m_editPath->ChangeValue(wxString::FromUTF8(stem));
        Enter(1);
        ASSERT_EQ(m_dlg->m_state.m_bRecording, 1);
        qh::test::Pump(5000, [&] { return m_dlg->m_state.m_nFramesWritten >= 44100 / 2; });

        CTestModalHook::s_runForReal = [](wxDialog* d) {
            return dynamic_cast<CMessageBox*>(d) != nullptr;
        };
        // Looked at while the question runs its own loop: once it has been up for a while
        // (long enough for the Enter sent before it to have been handled), the user, having
        // read it, presses Enter once more. Should it still be up long after that (a fault), it
        // is answered No so that the test goes on.
        using Clock = std::chrono::steady_clock;
        bool seen = false, pressed = false, stillAsking = false;
        Clock::time_point seenAt, pressedAt;
        wxString question;
        long defaultAnswer = wxID_NONE;
        wxTimer look;
        look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            CMessageBox* box = nullptr;
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* b = dynamic_cast<CMessageBox*>(w); b != nullptr && b->IsModal())
                    box = b;
            const auto now = Clock::now();
            if (!seen && box != nullptr) {
                seen = true;
                seenAt = now;
            } else if (seen && !pressed && now - seenAt >= std::chrono::milliseconds(500)) {
                stillAsking = box != nullptr;
                if (box != nullptr) {
                    question = box->GetMessage();
                    if (wxWindow* def = box->GetDefaultItem())
                        defaultAnswer = def->GetId();
                }
                qh::test::PressKeys("Return");
                pressed = true;
                pressedAt = now;
            } else if (pressed && box != nullptr && now - pressedAt >= std::chrono::seconds(3)) {
                box->EndModal(wxID_NO);
            }
        });
        look.Start(100);
        // All three are sent before the window has handled the first.
        qh::test::PressKeys("Return", 3);
        qh::test::Pump(8000, [&] { return pressed && m_dlg->m_state.m_bRecording == 0; });
        look.Stop();
        qh::test::Pump(300);

        const std::string file = stem + ".wav";
        EXPECT_TRUE(stillAsking)
            << "the Enter pressed before the question was on screen answered it";
        EXPECT_EQ(question,
                  wxString::FromUTF8(file + " already exists. Do you want to overwrite?"));
        EXPECT_EQ(defaultAnswer, wxID_NO);
        EXPECT_EQ(m_dlg->m_state.m_bRecording, 0) << "no new recording over the take";
        if (m_dlg->m_state.m_bRecording == 1)
            m_dlg->OnRecord();
        EXPECT_GE(FinishedWavFrames(file), 44100 / 2) << "the take is whole";
    }
}

// A key pressed while the overwrite question is up answers it, whatever clock the display
// server stamps its keys by: a compositor's key times may have any base (here an hour behind
// ours, or ahead), so what counts as pressed before the box is told by order. X stamps its
// keys itself: there only our clock's row runs.
TEST_F(RealKeysTest, AKeyPressedWhileTheQuestionIsUpAnswersItWhateverTheServersClock) {
    Open();
    const std::string stem = m_dir + "/kept";
    const std::string file = stem + ".wav";
    std::ofstream(file) << "keep me";
    m_dlg->m_editPath->ChangeValue(wxString::FromUTF8(stem));
    CTestModalHook::s_runForReal = [](wxDialog* d) {
        return dynamic_cast<CMessageBox*>(d) != nullptr;
    };
    struct Restore {
        ~Restore() { qh::test::TestDisplay().OffsetKeyTimes(0); }
    } restore;
    for (const int offsetMs : {0, -3600000, 3600000}) {
        SCOPED_TRACE(offsetMs);
        if (offsetMs != 0 && !qh::test::TestDisplay().OffsetKeyTimes(offsetMs))
            continue;
        using Clock = std::chrono::steady_clock;
        bool seen = false, pressed = false, answered = false, stillAsking = false;
        Clock::time_point seenAt, pressedAt;
        wxTimer look;
        look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            CMessageBox* box = nullptr;
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* b = dynamic_cast<CMessageBox*>(w); b != nullptr && b->IsModal())
                    box = b;
            const auto now = Clock::now();
            if (!seen && box != nullptr) {
                seen = true;
                seenAt = now;
            } else if (seen && !pressed && now - seenAt >= std::chrono::milliseconds(500)) {
                // Read: the user answers with Enter, which stands for No.
                qh::test::PressKeys("Return");
                pressed = true;
                pressedAt = now;
            } else if (pressed && !answered && box == nullptr) {
                answered = true;
            } else if (pressed && box != nullptr && now - pressedAt >= std::chrono::seconds(3)) {
                stillAsking = true;
                box->EndModal(wxID_NO);
            }
        });
        look.Start(100);
        qh::test::FocusFromOutside(m_dlg.get());
        qh::test::PressKeys("Return");
        qh::test::Pump(10000, [&] { return answered || stillAsking; });
        look.Stop();
        qh::test::Pump(200);
        EXPECT_TRUE(seen) << "the overwrite question came up";
        EXPECT_TRUE(answered) << "the Enter pressed in the question did not reach it";
        EXPECT_FALSE(stillAsking);
        EXPECT_EQ(m_dlg->m_state.m_bRecording, 0);
        if (m_dlg->m_state.m_bRecording == 1)
            m_dlg->OnRecord();
        EXPECT_EQ(ReadText(file), "keep me");
    }
}

// A path of 300 characters, recorded to: the status line keeps to its one row, the path cut in
// its middle, and the time left still at its end; nothing of it spills over the Spectrum frame
// below. The path field keeps the whole path.
TEST_F(RealKeysTest, ALongPathKeepsTheStatusLineToOneRow) {
    Open();
    std::string folder = m_dir;
    while (folder.size() < 280)
        folder += "/" + std::string(40, 'd');
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    const std::string stem = folder + "/long-take";
    m_dlg->m_editPath->ChangeValue(wxString::FromUTF8(stem));
    Enter(1);
    ASSERT_EQ(m_dlg->m_state.m_bRecording, 1);
    wxStaticText* status = m_dlg->m_staticStatus;
    qh::test::Pump(5000, [&] { return status->GetLabel().EndsWith(" left"); });
    const wxString shown = status->GetLabel();
    const wxString path = wxString::FromUTF8(stem + ".wav");
    EXPECT_TRUE(shown.StartsWith("Writing to " + path.Left(20))) << shown;
    EXPECT_TRUE(shown.Contains(wxString::FromUTF8("\u2026"))) << shown;
    EXPECT_TRUE(shown.Contains("long-take.wav")) << shown;
    EXPECT_TRUE(shown.EndsWith(" left")) << shown;
    EXPECT_FALSE(shown.Contains("\n"));
    EXPECT_LE(status->GetTextExtent(shown).x, status->GetSize().x);
    EXPECT_EQ(m_dlg->m_editPath->GetValue(), path);

    // On the screen: the status line's first row has text up to near its end, and the rest of
    // the line's place (the room of a second row, which a notice takes) none.
    qh::test::Pump(300);
    const qh::test::TestWindow on = qh::test::OnScreen(m_dlg.get());
    ASSERT_FALSE(on.id.empty());
    const wxPoint at = status->GetPosition();
    const int row = status->GetTextExtent("Ag").y;
    const int width = status->GetSize().x;
    const int height = status->GetSize().y;
    ASSERT_GT(height, row + 8);
    qh::test::Picture pic;
    ASSERT_TRUE(
        qh::test::TestDisplay().Grab({on.place.x + at.x, on.place.y + at.y, width, height}, &pic));
    auto light = [](const unsigned char* p) { return p[0] > 128 && p[1] > 128 && p[2] > 128; };
    EXPECT_GT(pic.Count(width * 3 / 4, 0, width, row, light), 0) << "the end of the first row";
    EXPECT_EQ(pic.Count(0, row + 1, width, height, light), 0) << "a second row";
    m_dlg->OnRecord();
    qh::test::Pump(3000, [&] { return m_dlg->m_state.m_bRecording == 0; });
}

// A close request (a real SIGTERM) while the meter's real popup menu waits for the user: the menu
// goes first, then the window closes; nothing the menu offered acts afterwards.
TEST_F(RealKeysTest, ACloseRequestUnderAPopupMenuDismissesItFirst) {
    ASSERT_TRUE(qh::ui::InstallCloseSignals());
    Open();
    // Once the menu is up, the signal; a while after it, should the menu still be up (a
    // fault), "Configuration" is chosen from it, as a user still looking at it would.
    using Clock = std::chrono::steady_clock;
    bool signalled = false, chosen = false;
    Clock::time_point signalledAt;
    wxTimer tick;
    tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const auto now = Clock::now();
        if (!signalled && m_watch.inPopup) {
            signalled = true;
            signalledAt = now;
            std::raise(SIGTERM);
        } else if (signalled && !chosen && now - signalledAt >= std::chrono::milliseconds(1000)) {
            chosen = true;
            if (m_watch.inPopup) {
                qh::test::PressKeys("Down", 3);
                qh::test::PressKeys("Return");
            }
        }
    });
    tick.Start(100);
    EXPECT_TRUE(qh::test::ClickAt(m_dlg.get(), wxPoint(420, 100), 3));
    qh::test::Pump(8000, [&] { return chosen && !m_dlg->IsShown(); });
    tick.Stop();
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, SIG_DFL);

    EXPECT_EQ(m_watch.popupsShown, 1);
    EXPECT_TRUE(signalled) << "the signal came while the menu was up";
    EXPECT_FALSE(m_watch.closedUnderPopup) << "the window was run down under the menu";
    EXPECT_FALSE(m_watch.inPopup);
    EXPECT_FALSE(m_dlg->IsShown()) << "closed after the menu";
    EXPECT_EQ(m_dlg->m_state.m_pfBlock, nullptr) << "the closing sequence ran";
    EXPECT_EQ(m_driver.OpenStream(), nullptr) << "and nothing opened capture again";
    qh::ui::TakeCloseSignal();
}

}  // namespace
