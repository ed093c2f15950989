// The link control on a static of a real dialog: its colours through hover and click, the URL
// it opens (seen through the opener, or through a stand-in xdg-open), the tooltip, and the
// links of the three dialogs.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "tests/ui/FakeServices.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/EncoderHelpDlg.h"
#include "ui/GtkHooks.h"
#include "ui/HyperLink.h"
#include "ui/RecorderDlg.h"
#include "ui/Resource.h"

namespace {

const wxColour kLink(0, 0, 255), kHover(255, 0, 0), kVisited(0, 128, 0);

// Notes the URLs the links would open, for the life of the object.
struct OpenedUrls {
    std::vector<std::string> urls;
    CHyperLink::Opener previous;
    OpenedUrls() {
        previous = CHyperLink::SetOpener(
            [this](const wxString& url) { urls.push_back(url.utf8_string()); });
    }
    ~OpenedUrls() { CHyperLink::SetOpener(previous); }
};

class HyperLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_TOOLKIT();
        m_dlg = new wxDialog(nullptr, wxID_ANY, "link");
        m_dlg->SetBackgroundColour(*wxBLACK);
        m_static = new wxStaticText(m_dlg, wxID_ANY, "http://quaverhound.example", wxPoint(10, 10),
                                    wxSize(200, 16), wxST_NO_AUTORESIZE);
        // A second child: a dialog stretches a lone child over its whole client area.
        new wxButton(m_dlg, wxID_OK, "OK", wxPoint(10, 40));
        m_link = CHyperLink::Attach(m_static);
        m_link->SetLinkColor(kLink);
        m_link->SetHoverColor(kHover);
        m_link->SetVisitedColor(kVisited);
        m_link->SetURL("http://quaverhound.example/page?a=1&b=2");
        m_dlg->Show();
        qh::test::Pump(30);
    }
    void TearDown() override {
        if (m_dlg)
            m_dlg->Destroy();
        if (wxTheApp)
            wxTheApp->ProcessIdle();
    }

    void Move(wxPoint p) {
        wxMouseEvent e(wxEVT_MOTION);
        e.SetPosition(p);
        e.SetEventObject(m_static);
        m_static->GetEventHandler()->ProcessEvent(e);
    }
    void Click() {
        wxMouseEvent e(wxEVT_LEFT_DOWN);
        e.SetPosition({5, 5});
        e.SetEventObject(m_static);
        m_static->GetEventHandler()->ProcessEvent(e);
    }

    wxDialog* m_dlg = nullptr;
    wxStaticText* m_static = nullptr;
    CHyperLink* m_link = nullptr;
};

TEST_F(HyperLinkTest, AttachingUnderlinesAndGivesTheHandCursor) {
    EXPECT_EQ(CHyperLink::Of(m_static), m_link);
    EXPECT_EQ(CHyperLink::Of(m_dlg), nullptr);
    EXPECT_TRUE(m_static->GetFont().GetUnderlined());
    EXPECT_EQ(m_static->GetFont().GetPointSize(), m_dlg->GetFont().GetPointSize());
    wxSetCursorEvent ask(5, 5);
    m_static->GetEventHandler()->ProcessEvent(ask);
    ASSERT_TRUE(ask.HasCursor());
    EXPECT_EQ(gdk_cursor_get_cursor_type(ask.GetCursor().GetCursor()), GDK_HAND2);
    EXPECT_EQ(m_static->GetForegroundColour(), kLink);
}

TEST_F(HyperLinkTest, HoverRepaintsOnceOnEnteringAndOnceOnLeaving) {
    ASSERT_EQ(m_static->GetClientSize(), wxSize(200, 16));
    Move({5, 5});
    EXPECT_TRUE(m_link->IsOverControl());
    EXPECT_EQ(m_link->GetRedrawCount(), 1);
    EXPECT_EQ(m_static->GetForegroundColour(), kHover);

    Move({50, 8});
    Move({199, 15});
    EXPECT_EQ(m_link->GetRedrawCount(), 1) << "moves inside repaint nothing";

    Move({50, 16});  // just below
    EXPECT_FALSE(m_link->IsOverControl());
    EXPECT_EQ(m_link->GetRedrawCount(), 2);
    EXPECT_EQ(m_static->GetForegroundColour(), kLink);
}

TEST_F(HyperLinkTest, ClickOpensTheUrlEveryTimeAndTheLinkStaysVisited) {
    OpenedUrls opened;
    Move({5, 5});
    Click();
    EXPECT_TRUE(m_link->IsVisited());
    EXPECT_EQ(m_static->GetForegroundColour(), kVisited) << "visited wins over hover";
    Move({-1, 5});
    EXPECT_EQ(m_static->GetForegroundColour(), kVisited);
    Move({5, 5});
    EXPECT_EQ(m_link->GetTextColour(), kVisited);
    Click();
    EXPECT_EQ(opened.urls, (std::vector<std::string>{"http://quaverhound.example/page?a=1&b=2",
                                                     "http://quaverhound.example/page?a=1&b=2"}));
    EXPECT_TRUE(m_link->IsVisited());
}

TEST_F(HyperLinkTest, PressOutsideTheTextIsNoClick) {
    OpenedUrls opened;
    Move({5, 5});
    wxMouseEvent e(wxEVT_LEFT_DOWN);
    e.SetPosition({300, 5});
    m_static->GetEventHandler()->ProcessEvent(e);
    EXPECT_TRUE(opened.urls.empty());
    EXPECT_FALSE(m_link->IsVisited());
}

TEST_F(HyperLinkTest, ToolTipTextOnlyWhenEnabled) {
    m_link->SetToolTipText("not yet");
    EXPECT_EQ(m_static->GetToolTipText(), "");
    m_link->EnableToolTip(true);
    m_link->SetToolTipText("Help, last versions, contact, manual...");
    EXPECT_EQ(m_static->GetToolTipText(), "Help, last versions, contact, manual...");
    m_link->EnableToolTip(false);
    m_link->SetToolTipText("changed");
    EXPECT_EQ(m_static->GetToolTipText(), "Help, last versions, contact, manual...");

    m_link->SetToolTipBkColor(wxColour(0, 0, 0));
    m_link->SetToolTipTextColor(wxColour(255, 255, 255));
    EXPECT_EQ(qh::ui::GetToolTipBackground(m_static), wxColour(0, 0, 0));
    m_link->SetToolTipBkColor(wxColour(10, 20, 30));
    EXPECT_EQ(qh::ui::GetToolTipBackground(m_static), wxColour(10, 20, 30));
}

// The real opener, with a stand-in xdg-open first on the PATH that writes down its arguments:
// the URL arrives as one argument, byte for byte, with nothing a shell would have expanded.
TEST_F(HyperLinkTest, DefaultOpenerPassesTheUrlAsOneArgument) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qh-xdg-" + std::to_string(getpid()));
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

    const std::string url = "http://quaverhound.example/a b?x=1&y=$(touch pwned);z='q'";
    CHyperLink::GotoURL(wxString::FromUTF8(url));
    qh::test::Pump(3000, [&] { return fs::exists(out); });
    setenv("PATH", savedPath.c_str(), 1);

    std::ifstream in(out);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, url);
    EXPECT_FALSE(fs::exists("pwned"));
    fs::remove_all(dir);
}

std::vector<std::string> Labels(wxWindow* dlg) {
    std::vector<std::string> labels;
    for (wxWindow* w : dlg->GetChildren())
        labels.push_back(w->GetLabel().utf8_string());
    return labels;
}

bool Has(const std::vector<std::string>& labels, const std::string& text) {
    for (const std::string& l : labels)
        if (l == text)
            return true;
    return false;
}

// What every link of ours shows and opens once its dialog is up.
void ExpectMakerLink(wxWindow* linkStatic, const std::string& text, const std::string& url) {
    ASSERT_NE(linkStatic, nullptr);
    CHyperLink* link = CHyperLink::Of(linkStatic);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(linkStatic->GetLabel().utf8_string(), text);
    EXPECT_EQ(link->GetURL().utf8_string(), url);
    EXPECT_EQ(linkStatic->GetForegroundColour(), wxColour(125, 125, 125));
    EXPECT_EQ(linkStatic->GetToolTipText(), "Help, last versions, contact, manual...");
    EXPECT_EQ(qh::ui::GetToolTipBackground(linkStatic), wxColour(0, 0, 0));
    EXPECT_EQ(link->GetToolTipTextColor(), wxColour(255, 255, 255));

    OpenedUrls opened;
    wxMouseEvent e(wxEVT_MOTION);
    e.SetPosition({2, 2});
    linkStatic->GetEventHandler()->ProcessEvent(e);
    EXPECT_EQ(link->GetTextColour(), wxColour(255, 255, 255)) << "white when hovered";
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetPosition({2, 2});
    linkStatic->GetEventHandler()->ProcessEvent(press);
    e.SetPosition({-3, -3});
    linkStatic->GetEventHandler()->ProcessEvent(e);
    EXPECT_EQ(opened.urls, (std::vector<std::string>{url}));
    EXPECT_EQ(link->GetTextColour(), wxColour(255, 255, 255)) << "white once visited";
}

TEST(SkinDialogsTest, AboutBoxShowsVersionTermsAndTheSiteLink) {
    QH_REQUIRE_TOOLKIT();
    CAboutDlg dlg;
    dlg.Show();
    qh::test::Pump(30);
    EXPECT_EQ(dlg.GetTitle(), "About Quaverhound");
    EXPECT_EQ(dlg.GetClientSize(), wxSize(393, 405));
    const std::vector<std::string> labels = Labels(&dlg);
    for (const char* text :
         {"Quaverhound Version 1.0.0.1", "News, download, last release:", "Disclaimer", "OK"})
        EXPECT_TRUE(Has(labels, text)) << text;
    EXPECT_NE(dynamic_cast<wxButton*>(dlg.FindWindow(wxID_OK)), nullptr);
    int icons = 0;
    for (wxWindow* w : dlg.GetChildren())
        if (auto* bmp = dynamic_cast<wxStaticBitmap*>(w)) {
            ++icons;
            EXPECT_EQ(bmp->GetBitmap().GetSize(), wxSize(32, 32));
        }
    EXPECT_EQ(icons, 1);
    for (wxWindow* w : dlg.GetChildren()) {
        if (!dynamic_cast<wxStaticText*>(w))
            continue;
        for (const wxString& line : wxSplit(w->GetLabel(), '\n', '\0'))
            EXPECT_LE(w->GetTextExtent(line).x, w->GetSize().x) << "cut: " << line;
    }
    EXPECT_EQ(dlg.GetBackgroundColour(), *wxBLACK);
    EXPECT_TRUE(dlg.HasFlag(wxFRAME_TOOL_WINDOW));

    // The "Disclaimer" frame shows whole: its right edge is drawn beside the terms too, which
    // lie inside it.
    wxWindow* frame = nullptr;
    wxWindow* terms = nullptr;
    for (wxWindow* w : dlg.GetChildren()) {
        if (dynamic_cast<wxStaticBox*>(w))
            frame = w;
        else if (w->GetLabel().StartsWith("Quaverhound is offered"))
            terms = w;
    }
    ASSERT_TRUE(frame && terms);
    EXPECT_TRUE(frame->GetRect().Contains(terms->GetRect()))
        << "terms " << terms->GetRect().x << "," << terms->GetRect().y << " "
        << terms->GetRect().width << "x" << terms->GetRect().height;
    const wxImage painted = qh::test::PaintedClient(&dlg);
    const wxRect f = frame->GetRect();
    int rowsWithEdge = 0, rows = 0;
    for (int y = terms->GetRect().y; y < terms->GetRect().GetBottom(); ++y, ++rows) {
        bool edge = false;
        for (int x = f.GetRight() - 3; x <= f.GetRight(); ++x)
            edge =
                edge || painted.GetRed(x, y) + painted.GetGreen(x, y) + painted.GetBlue(x, y) > 60;
        rowsWithEdge += edge;
    }
    EXPECT_EQ(rowsWithEdge, rows) << "the frame's right edge beside the terms";
    ExpectMakerLink(dlg.FindWindow(IDC_LINK_ABOUT), kMakerSite,
                    "http://quaverhound.example/quaverhound/"
                    "?utm_source=principale&utm_medium=quaverhound&utm_campaign=about");
    dlg.Hide();
}

TEST(SkinDialogsTest, EncoderHelpExplainsAndLinksTheEncoderPage) {
    QH_REQUIRE_TOOLKIT();
    auto* dlg = new CEncoderHelpDlg(nullptr);
    dlg->Show();
    qh::test::Pump(30);
    EXPECT_EQ(dlg->GetTitle(), "MP3 encoder");
    EXPECT_EQ(dlg->GetClientSize(), wxSize(291, 219));
    std::vector<std::string> labels = Labels(dlg);
    for (std::string& l : labels)  // the wrapped texts, back on one line
        for (char& c : l)
            c = c == '\n' ? ' ' : c;
    for (const char* text :
         {"Cancel", "If MP3 is grayed, you need MP3 encoder to save your recording.",
          "This software need 'lame' encoder: it's a simple dll.",
          "You can find this file on this website:",
          "After copy the file inside the software directory and re launch the "
          "soft."})
        EXPECT_TRUE(Has(labels, text)) << text;
    for (wxWindow* w : dlg->GetChildren()) {
        if (dynamic_cast<wxStaticText*>(w) && w->GetId() != IDC_LINK_ENCODER) {
            EXPECT_EQ(w->GetForegroundColour(), *wxWHITE) << w->GetLabel();
        }
    }
    ExpectMakerLink(dlg->FindWindow(IDC_LINK_ENCODER),
                    std::string(kMakerSite) + "/quaverhound/encoder.php",
                    "http://quaverhound.example/quaverhound/encoder.php"
                    "?utm_source=encoder&utm_medium=quaverhound&utm_campaign=about");
    dlg->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(SkinDialogsTest, MainWindowLinkOpensTheProgramPage) {
    QH_REQUIRE_TOOLKIT();
    qh::CSimulatedWaveInDriver driver{{qh::SimDeviceConfig{}}};
    qh::test::SQuietServices quiet;
    CRecorderDlg dlg(driver, quiet.Services());
    dlg.Show();
    qh::test::Pump(30);
    ExpectMakerLink(dlg.m_linkSite, kMakerSite,
                    "http://quaverhound.example/quaverhound/"
                    "?utm_source=principale&utm_medium=quaverhound&utm_campaign=executable");
    dlg.Close();
}

}  // namespace
