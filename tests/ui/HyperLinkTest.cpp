// The link control on a static of a real dialog: its colours through hover and click, the URL
// it opens (seen through the opener, or through a stand-in xdg-open and a stand-in desktop
// portal), the tooltip, and the links of the three dialogs.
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

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "tests/ui/FakeServices.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/EncoderHelpDlg.h"
#include "ui/HyperLink.h"
#include "ui/RecorderDlg.h"
#include "ui/Resource.h"
#include "ui/ToolkitGaps.h"

using qh::CAboutDlg;
using qh::CEncoderHelpDlg;
using qh::CHyperLink;
using qh::CRecorderDlg;

namespace {

// Feeds mouse events straight to the static under a link, then reads back the link's colours,
// redraw count, tooltip and visited flag. Where a press would open a page, an OpenedUrls object
// first replaces the static opener with one that only records. The two DefaultOpener tests keep
// the real opener and steer it through PATH, and the second also through the session bus address,
// which leads to a CFakePortal. The portal answers from this process's own event loop, so its
// calls arrive only while the test pumps. The dialog tests at the end pass their links to
// ExpectMakerLink, which hovers, presses and leaves in that order.
const wxColour kLink(0, 0, 255), kHover(255, 0, 0), kVisited(0, 128, 0);

// Notes the URLs the links would open, for the life of the object.
struct OpenedUrls {
    std::vector<std::string> urls;
    CHyperLink::Opener previous;
    // The lambda keeps this object's address, so the object must stay where it was made and last
    // as long as its opener is installed. SetOpener hands back the opener it replaces, which the
    // destructor installs again; nested objects must therefore go in reverse order.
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
        // Without autoresize the static stays 200 by 16 whatever its label and font are, and the
        // hover test counts on those exact edges.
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
    // Destroy on a top-level window only queues the deletion, and the idle pass carries it out, so
    // the dialog does not linger into the next test. Both pointers are tested because SetUp may
    // end before the dialog exists.
    void TearDown() override {
        if (m_dlg)
            m_dlg->Destroy();
        if (wxTheApp)
            wxTheApp->ProcessIdle();
    }

    // The event is handled before ProcessEvent returns, so the caller can check the link at once
    // without pumping. A point outside the static still goes to the static, which is how the tests
    // make the pointer leave.
    void Move(wxPoint p) {
        wxMouseEvent e(wxEVT_MOTION);
        e.SetPosition(p);
        e.SetEventObject(m_static);
        m_static->GetEventHandler()->ProcessEvent(e);
    }
    // Only the press is sent, never a release: the link has to act on the button going down.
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
    // Underlining means giving the static a new font; the size is compared to see that the rest of
    // the dialog's font was carried over.
    EXPECT_EQ(m_static->GetFont().GetPointSize(), m_dlg->GetFont().GetPointSize());
    // wxWidgets asks a window for its cursor through this event, so a handler that sets none
    // leaves HasCursor false.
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
    // A count of 1 here also shows that the colour setters called in SetUp were not counted as
    // repaints.
    EXPECT_EQ(m_link->GetRedrawCount(), 1);
    EXPECT_EQ(m_static->GetForegroundColour(), kHover);

    // The client area spans x 0 to 199 and y 0 to 15, so {199, 15} is the last pixel inside and
    // {50, 16} the first row outside.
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
    // Leaving and coming back must not bring back the link or hover colour once the link is
    // visited.
    Move({-1, 5});
    EXPECT_EQ(m_static->GetForegroundColour(), kVisited);
    Move({5, 5});
    EXPECT_EQ(m_link->GetTextColour(), kVisited);
    Click();
    // Two presses give two entries: being visited changes the colour but does not stop the link
    // from opening again.
    EXPECT_EQ(opened.urls, (std::vector<std::string>{"http://quaverhound.example/page?a=1&b=2",
                                                     "http://quaverhound.example/page?a=1&b=2"}));
    EXPECT_TRUE(m_link->IsVisited());
}

TEST_F(HyperLinkTest, PressOutsideTheTextIsNoClick) {
    OpenedUrls opened;
    // The link is hovered first, so the press below must be refused for its own position, x 300 on
    // a static 200 wide, and not for want of hovering.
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
    // Turning the tooltip off leaves the text already shown in place; it only makes later texts be
    // ignored, so "changed" must not appear.
    m_link->EnableToolTip(false);
    m_link->SetToolTipText("changed");
    EXPECT_EQ(m_static->GetToolTipText(), "Help, last versions, contact, manual...");

    m_link->SetToolTipBkColor(wxColour(0, 0, 0));
    m_link->SetToolTipTextColor(wxColour(255, 255, 255));
    EXPECT_EQ(qh::ui::GetToolTipBackground(m_static), wxColour(0, 0, 0));
    // A second colour shows that the background follows every call and is not fixed by the first.
    m_link->SetToolTipBkColor(wxColour(10, 20, 30));
    EXPECT_EQ(qh::ui::GetToolTipBackground(m_static), wxColour(10, 20, 30));
}

// The real opener, with a stand-in xdg-open first on the PATH that writes down its arguments:
// the URL arrives as one argument, byte for byte, with nothing a shell would have expanded.
TEST_F(HyperLinkTest, DefaultOpenerPassesTheUrlAsOneArgument) {
    namespace fs = std::filesystem;
    // The process id in the folder's name keeps test processes running at the same time out of
    // each other's files.
    const fs::path dir = fs::temp_directory_path() / ("qh-xdg-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "args";
    {
        // The script writes to args.tmp and then renames it, so the wait below, which looks for
        // args, can never find a half-written file. The enclosing block closes the stream, and so
        // flushes the script, before it is run.
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$1\"; } > \"" << out.string()
               << ".tmp\" && mv \"" << out.string() << ".tmp\" \"" << out.string() << "\"\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    // Copied before setenv changes the variable, since the pointer from getenv may not stay valid
    // after that.
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);

    // A shell would split this at the space, the ampersand and the semicolon and would run the
    // touch, leaving a file named pwned in the current folder.
    const std::string url = "http://quaverhound.example/a b?x=1&y=$(touch pwned);z='q'";
    CHyperLink::GotoURL(wxString::FromUTF8(url));
    qh::test::Pump(3000, [&] { return fs::exists(out); });
    setenv("PATH", savedPath.c_str(), 1);

    std::ifstream in(out);
    std::string count, arg;
    // If the script never ran, both strings stay empty and the comparisons below fail.
    std::getline(in, count);
    std::getline(in, arg);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, url);
    EXPECT_FALSE(fs::exists("pwned"));
    fs::remove_all(dir);
}

// Puts a variable back as it was (set or not) when the object goes.
struct SEnvRestore {
    std::string name;
    // Empty means the variable was not set at all, which differs from being set to an empty
    // string.
    std::optional<std::string> value;
    explicit SEnvRestore(std::string n) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str()))
            value = v;
    }
    ~SEnvRestore() {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// A session bus of the test's own, with a stand-in desktop portal in this process: its OpenURI
// notes the URIs it was given and answers with a request handle, as the real one does. The
// arguments' types are checked by GDBus against the interface below.
class CFakePortal {
public:
    // Each step needs the one before it, and a failed step returns early. The members not reached
    // keep their null or zero, which the destructor tests, and Ready stays false.
    CFakePortal() {
        // With --fork the daemon goes on in the background while the command itself ends, so
        // pclose does not wait for the bus to stop. The address is read as the first line and the
        // process id as the second.
        FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (daemon == nullptr)
            return;
        char line[512];
        if (std::fgets(line, sizeof line, daemon))
            m_address = std::string(line, std::strcspn(line, "\n"));
        if (std::fgets(line, sizeof line, daemon))
            m_daemon = std::atoi(line);
        pclose(daemon);
        if (m_address.empty() || m_daemon <= 0)
            return;
        // The message bus flag makes GDBus introduce itself to the daemon on connecting; without
        // that the connection could not own a name.
        m_bus = g_dbus_connection_new_for_address_sync(
            m_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (m_bus == nullptr)
            return;
        m_node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.portal.OpenURI'>"
            "<method name='OpenURI'><arg type='s' name='parent_window' direction='in'/>"
            "<arg type='s' name='uri' direction='in'/>"
            "<arg type='a{sv}' name='options' direction='in'/>"
            "<arg type='o' name='handle' direction='out'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&CFakePortal::OnCall, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so whoever finds the name on the
        // bus also finds the object behind it.
        m_object = g_dbus_connection_register_object(m_bus, "/org/freedesktop/portal/desktop",
                                                     m_node->interfaces[0], &vtable, this, nullptr,
                                                     nullptr);
        // The name is granted asynchronously and the callback runs from the event loop, hence the
        // pumping afterwards. Both this callback and OnCall hold the object's address, so a
        // CFakePortal must not be copied or moved.
        m_name = g_bus_own_name_on_connection(
            m_bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<CFakePortal*>(self)->m_owned = true;
            },
            nullptr, this, nullptr);
        qh::test::Pump(3000, [&] { return m_owned; });
    }
    // Undoes the constructor backwards: name and object go while the connection is still open, and
    // the daemon is stopped last. It is stopped by its process id even when the connection to it
    // was never made.
    ~CFakePortal() {
        if (m_name)
            g_bus_unown_name(m_name);
        if (m_object)
            g_dbus_connection_unregister_object(m_bus, m_object);
        if (m_node)
            g_dbus_node_info_unref(m_node);
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
        if (m_daemon > 0)
            kill(m_daemon, SIGTERM);
    }

    // True only once the bus has granted the name, the last step of the constructor.
    bool Ready() const { return m_owned; }
    const std::string& Address() const { return m_address; }

    std::vector<std::string> uris, parents;

private:
    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* args, GDBusMethodInvocation* invocation, gpointer self) {
        const gchar* parent = nullptr;
        const gchar* uri = nullptr;
        // The & makes parent and uri point into args, so they are not freed here and are copied by
        // push_back. The null skips the options.
        g_variant_get(args, "(&s&s@a{sv})", &parent, &uri, nullptr);
        static_cast<CFakePortal*>(self)->parents.push_back(parent);
        static_cast<CFakePortal*>(self)->uris.push_back(uri);
        // The reply must be a tuple holding an object path, as the interface above declares. This
        // call also takes over the invocation, which must not be used afterwards.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_1/qh"));
    }

    std::string m_address;
    pid_t m_daemon = 0;
    GDBusConnection* m_bus = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    guint m_object = 0, m_name = 0;
    bool m_owned = false;
};

// The real opener again, where xdg-open cannot reach a browser: it exits with failure (3, a tool
// it needs is missing) or is not there at all. Then the desktop portal gets the URL, byte for
// byte; it is not asked when xdg-open did the work.
TEST_F(HyperLinkTest, DefaultOpenerAsksThePortalWhenXdgOpenFails) {
    namespace fs = std::filesystem;
    // One portal serves all three rows, so its notes are emptied between them.
    CFakePortal portal;
    ASSERT_TRUE(portal.Ready()) << "no private session bus with the stand-in portal";
    // The quote, semicolon, backquotes, bar and angle bracket would each mean something to a
    // shell, and %20 must arrive still encoded.
    const std::string url =
        "https://quaverhound.example/it's;here%20now?q=$(touch pwned)&r=`id`|x>y#top";
    struct SRow {
        const char* name;
        int xdgOpenExit;  // -1: no xdg-open on the PATH
        bool portalAsked;
    };
    for (const SRow& row : {SRow{"xdg-open succeeds", 0, false}, SRow{"xdg-open exits 3", 3, true},
                            SRow{"no xdg-open", -1, true}}) {
        SCOPED_TRACE(row.name);
        const fs::path dir = fs::temp_directory_path() / ("qh-portal-" + std::to_string(getpid()));
        fs::create_directories(dir);
        const fs::path out = dir / "args";
        if (row.xdgOpenExit >= 0) {
            std::ofstream script(dir / "xdg-open");
            // The argument is written before the script exits with the row's code, so a failing
            // xdg-open still leaves proof that it was tried.
            script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" << out.string() << ".tmp\" && mv \""
                   << out.string() << ".tmp\" \"" << out.string() << "\"\nexit " << row.xdgOpenExit
                   << "\n";
            // Closed by hand because the stream is still in scope when the permissions are set,
            // and the script must be complete before it is run.
            script.close();
            fs::permissions(dir / "xdg-open", fs::perms::owner_all);
        }
        portal.uris.clear();
        {
            // Both variables stay changed through the pumping below, not just through GotoURL, and
            // are put back at the end of this block, before the checks.
            SEnvRestore path("PATH"), bus("DBUS_SESSION_BUS_ADDRESS");
            // Only the empty folder when xdg-open is to be missing, so that a system's own one
            // stays out of reach; beside the stand-in, /usr/bin and /bin give it its mv.
            setenv("PATH",
                   (row.xdgOpenExit >= 0 ? dir.string() + ":/usr/bin:/bin" : dir.string()).c_str(),
                   1);
            setenv("DBUS_SESSION_BUS_ADDRESS", portal.Address().c_str(), 1);
            CHyperLink::GotoURL(wxString::FromUTF8(url));
            if (row.portalAsked) {
                qh::test::Pump(5000, [&] { return !portal.uris.empty(); });
            } else {
                qh::test::Pump(3000, [&] { return fs::exists(out); });
                // Long enough for xdg-open's end to be seen and a portal call to arrive.
                qh::test::Pump(1000);
            }
        }
        if (row.xdgOpenExit >= 0) {
            std::ifstream in(out);
            std::string arg;
            std::getline(in, arg);
            EXPECT_EQ(arg, url) << "xdg-open tried first";
        }
        if (row.portalAsked) {
            EXPECT_EQ(portal.uris, (std::vector<std::string>{url}));
            EXPECT_EQ(portal.parents, (std::vector<std::string>{""}));
        } else {
            // The message is evaluated only when the check fails, so front() is reached only when
            // there is an element.
            EXPECT_TRUE(portal.uris.empty()) << portal.uris.front();
        }
        portal.parents.clear();
        EXPECT_FALSE(fs::exists("pwned"));
        // The next row uses the same folder name. A leftover args would end its wait at once, and
        // a leftover xdg-open would be found in the row that must have none.
        fs::remove_all(dir);
    }
}

// Takes direct children only, in the order the dialog holds them.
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
    // A failed ASSERT leaves only this helper; the calling test goes on and still closes its
    // dialog.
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
    // Hovered and visited are both white here, so the pointer has to leave before white can prove
    // the link visited.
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
        // Each line is measured by itself against the width of its static. The '\0' turns off the
        // escape character, so a backslash in the text would not hide a line break.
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
    // Only the painted pixels can show whether the terms cover part of the frame, as the
    // rectangles checked above say nothing about that.
    const wxImage painted = qh::test::PaintedClient(&dlg);
    const wxRect f = frame->GetRect();
    int rowsWithEdge = 0, rows = 0;
    for (int y = terms->GetRect().y; y < terms->GetRect().GetBottom(); ++y, ++rows) {
        bool edge = false;
        // Looks at the four rightmost columns of the frame. A pixel counts as edge when its
        // channels add up to more than 60: grey 20, 20, 20 gives 60 and does not count, while 21,
        // 21, 21 gives 63 and does.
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
    // Has compares whole labels, so turning line breaks into spaces keeps the check independent of
    // where the texts wrap.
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
        // The link is left out because it has its own grey, which ExpectMakerLink checks.
        if (dynamic_cast<wxStaticText*>(w) && w->GetId() != IDC_LINK_ENCODER) {
            EXPECT_EQ(w->GetForegroundColour(), *wxWHITE) << w->GetLabel();
        }
    }
    ExpectMakerLink(dlg->FindWindow(IDC_LINK_ENCODER),
                    std::string(kMakerSite) + "/quaverhound/encoder.php",
                    "http://quaverhound.example/quaverhound/encoder.php"
                    "?utm_source=encoder&utm_medium=quaverhound&utm_campaign=about");
    // This dialog is on the heap, so it is destroyed through the toolkit, and the idle pass then
    // deletes it.
    dlg->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(SkinDialogsTest, MainWindowLinkOpensTheProgramPage) {
    QH_REQUIRE_TOOLKIT();
    qh::CSimulatedWaveInDriver driver{{qh::SimDeviceConfig{}}};
    // Declared before the window so that it outlives it: Services hands out plain pointers to the
    // members of quiet.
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
