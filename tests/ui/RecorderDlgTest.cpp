// The main window, driven for real under a display with the simulated capture driver: its
// layout, tab order, capture failures, the Configuration command and the closing sequence.
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CloseSignals.h"
#include "ui/ConfigDlg.h"
#include "ui/MessageBox.h"
#include "ui/RecorderDlg.h"
#include "ui/RecorderServices.h"
#include "ui/Resource.h"
#include "ui/ToolkitGaps.h"

using qh::CConfigDlg;
using qh::CMp3Encoder;
using qh::CRecorderDlg;
using qh::CRecorderState;

using qh::test::CTestModalHook;
using qh::test::ExpectDialog;

using qh::ui::CMessageBox;
using qh::ui::CSettingsService;
using qh::ui::CEncoderLoader;
using qh::ui::CDisplayStarter;
using qh::ui::SRecorderServices;

using qh::CDisplayLoop;

namespace {

bool CaptureOpen(const CRecorderState& state) {
    return state.m_pWaveIn && state.m_pWaveIn->m_bOpen == 1;
}

// The window's settings, encoder and display thread replaced by probes that note when they ran
// and what state of the window they found.
class CProbe : public CSettingsService, public CEncoderLoader, public CDisplayStarter {
public:
    struct Seen {
        bool captureOpen;
        bool blocks;
        bool recording;
    };

    std::vector<std::string> calls;
    std::vector<Seen> seen;  // parallel to calls
    int storedDevice = -1;   // what loading the settings finds; -1: nothing stored
    BYTE storedMp3 = 0;
    int storedBitrate = 128;
    const char* storedName = "";  // the input's lasting name, as "Device name" holds it
    bool storedNameRefused = false;  // "Device name" held a name too long for any input
    int initBitrate = 0;

    // The services to hand window, whose state the notes record; the desktop is the real one.
    SRecorderServices Services(const CRecorderDlg& window) {
        m_pWindow = &window;
        SRecorderServices services;
        services.pSettings = this;
        services.pEncoder = this;
        services.pDisplay = this;
        return services;
    }

    int Count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }

    void Load(CRecorderState& state) override {
        Note("LoadSettings");
        if (storedDevice >= 0)
            state.m_nDeviceId = storedDevice;
        std::snprintf(state.m_szDeviceName, sizeof(state.m_szDeviceName), "%s", storedName);
        state.m_bDeviceNameRefused = storedNameRefused;
        state.m_pFormat = &qh::FormatOfSettingsValue(storedMp3);
        state.m_nMp3Bitrate = storedBitrate;
    }
    bool Save(const CRecorderState&, std::string&) override {
        Note("SaveSettings");
        return true;
    }
    std::string Where() const override { return "the probe"; }
    int Load(CMp3Encoder&) override {
        Note("LoadEncoder");
        return 0;
    }
    int Init(CMp3Encoder&, int, int nBitrate, int) override {
        Note("InitEncoder");
        initBitrate = nBitrate;
        return 1;  // as when the encoder library is missing
    }
    void Start(CDisplayLoop&) override { Note("StartDisplayThread"); }
    void Stop(CDisplayLoop&) override { Note("StopDisplayThread"); }

private:
    void Note(const char* call) {
        calls.push_back(call);
        const CRecorderDlg& w = *m_pWindow;
        seen.push_back(
            {CaptureOpen(w.m_state), w.m_state.m_pfBlock != nullptr, w.m_state.m_bRecording == 1});
    }
    const CRecorderDlg* m_pWindow = nullptr;
};

std::vector<qh::SimDeviceConfig> ThreeDevices() {
    std::vector<qh::SimDeviceConfig> devices(3);
    const char* names[] = {"Line in", "Microphone", "USB audio"};
    for (int i = 0; i < 3; ++i) {
        devices[i].name = names[i];
        devices[i].pacing = qh::SimPacing::RealTime;
        // Tells the open device apart through the capture object. The first reports none, so
        // the status line of a window on it keeps its "Ready".
        devices[i].lostFramesReported = i == 0 ? 0 : 100 + i;
    }
    return devices;
}

// Counts GTK's warnings and criticals (controls that do not fit, bad allocations).
struct GtkWarningCounter {
    int count = 0;
    guint handler;
    GtkWarningCounter() {
        handler = g_log_set_handler(
            "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
            [](const gchar*, GLogLevelFlags, const gchar* msg, gpointer self) {
                ++static_cast<GtkWarningCounter*>(self)->count;
                ADD_FAILURE() << "GTK: " << msg;
            },
            this);
    }
    ~GtkWarningCounter() { g_log_remove_handler("Gtk", handler); }
};

class RecorderDlgTest : public ::testing::Test {
protected:
    void SetUp() override { QH_REQUIRE_TOOLKIT(); }

    // Shows the window (which initialises it), expecting no dialog at all.
    void Open(CRecorderDlg& dlg) {
        CTestModalHook hook(__FILE__, __LINE__, "Open");
        dlg.Show();
        hook.CheckUnmetExpectations();
        qh::test::Pump(100);
    }

    qh::CSimulatedWaveInDriver m_driver{ThreeDevices()};
};

struct ControlCase {
    int id;  // 0: a label without number, found by its text
    const char* text;
    wxRect rect;
};

wxWindow* FindControl(wxWindow* dlg, const ControlCase& c) {
    if (c.id != 0)
        return dlg->FindWindow(c.id);
    for (wxWindow* w : dlg->GetChildren())
        if (w->GetLabel() == c.text)
            return w;
    return nullptr;
}

TEST_F(RecorderDlgTest, LayoutFollowsTheTemplate) {
    GtkWarningCounter gtkWarnings;
    CProbe probe;
    CRecorderDlg dlg(m_driver, probe.Services(dlg));
    Open(dlg);

    EXPECT_EQ(dlg.GetClientSize(), wxSize(456, 323));
    EXPECT_EQ(dlg.GetTitle(), "Quaverhound");
    EXPECT_FALSE(dlg.HasFlag(wxCAPTION));
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(dlg.GetHandle())));
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(dlg.GetHandle())));

    const ControlCase controls[] = {
        {IDC_RECORD, "Record", {11, 65, 71, 49}},
        {IDC_PATH, "", {66, 28, 279, 20}},
        {0, "File name :", {11, 31, 51, 13}},
        {0, "Spectrum", {11, 153, 368, 128}},
        {0, "LEFT", {30, 180, 29, 15}},
        {0, "RIGHT", {29, 231, 41, 15}},
        {0, "Duration", {98, 60, 204, 54}},
        {IDC_DURATION, "00:00:00:000", {143, 76, 135, 28}},
        {IDC_RADIO_MP3, "MP3", {314, 85, 44, 13}},
        {IDC_RADIO_WAV, "WAV", {314, 63, 47, 13}},
        {IDC_RADIO_FLAC, "FLAC", {314, 106, 47, 13}},
        {IDC_STATUS, "Ready", {11, 120, 363, 31}},
        {IDC_ENCODER_HELP, "?", {363, 83, 15, 16}},
        {IDC_LINK_SITE, kMakerSite, {93, 286, 198, 13}},
        {IDC_SET_PATH, "Set", {348, 28, 29, 21}},
        {0, "Quaverhound", {21, 3, 129, 13}},
    };
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(testing::Message() << "control " << c.id << " \"" << c.text << "\"");
        wxWindow* w = FindControl(&dlg, c);
        ASSERT_NE(w, nullptr);
        // Labels may grow to the right to show their whole text; nothing else moves.
        const wxRect expected =
            dynamic_cast<wxStaticText*>(w) && w->GetSize().x > c.rect.width
                ? wxRect(c.rect.GetPosition(),
                         wxSize(w->GetTextExtent(w->GetLabel()).x, c.rect.height))
                : c.rect;
        EXPECT_EQ(w->GetRect(), expected);
        if (c.id != IDC_PATH) {
            EXPECT_EQ(w->GetLabel(), wxString::FromUTF8(c.text));
        }
        if (dynamic_cast<wxStaticText*>(w)) {
            EXPECT_LE(w->GetTextExtent(w->GetLabel()).x, w->GetSize().x) << "text cut";
        }
        // What GTK really gave the control: all of its template rectangle, no more.
        GtkAllocation a;
        gtk_widget_get_allocation(w->m_widget, &a);
        EXPECT_EQ(wxRect(a.x, a.y, a.width, a.height), expected);
    }
    EXPECT_EQ(dlg.m_editPath->GetValue(), wxString::FromUTF8(dlg.m_state.m_szPath));

    // The three glyphs at their places, at the size of their images.
    std::vector<wxRect> bitmaps;
    for (wxWindow* w : dlg.GetChildren())
        if (dynamic_cast<wxStaticBitmap*>(w))
            bitmaps.push_back(w->GetRect());
    EXPECT_EQ(bitmaps, (std::vector<wxRect>{{437, 5, 12, 12}, {423, 5, 12, 12}, {0, 3, 16, 16}}));

    // Template font at 11 pixels, duration at 20, both sans-serif where the faces are missing.
    const double pxPerPoint = qh::ui::FontResolution() / 72.0;
    EXPECT_NEAR(dlg.m_btnRecord->GetFont().GetFractionalPointSize() * pxPerPoint, 11.0, 0.01);
    EXPECT_NEAR(dlg.m_staticDuration->GetFont().GetFractionalPointSize() * pxPerPoint, 20.0, 0.01);
    EXPECT_EQ(dlg.GetBackgroundColour(), *wxBLACK);
    EXPECT_EQ(dlg.m_staticStatus->GetForegroundColour(), *wxWHITE);
    EXPECT_EQ(gtkWarnings.count, 0);
    dlg.Close();
}

TEST_F(RecorderDlgTest, TabVisitsRecordPathHelpAndSet) {
    CProbe probe;
    CRecorderDlg dlg(m_driver, probe.Services(dlg));
    Open(dlg);
    // Tab goes through the children in their order, stopping at those that take the focus
    // from the keyboard. (Asked of the controls, not by pressing Tab: the keyboard belongs to
    // whichever window of the shared test display was shown last.)
    std::vector<int> stops;
    for (wxWindow* w : dlg.GetChildren())
        if (w->CanAcceptFocusFromKeyboard())
            stops.push_back(w->GetId());
    EXPECT_EQ(stops, (std::vector<int>{IDC_RECORD, IDC_PATH, IDC_ENCODER_HELP, IDC_SET_PATH}));
    dlg.Close();
}

TEST_F(RecorderDlgTest, InitialisationRunsInOrderAndChecksTheStoredValues) {
    CProbe probe;
    CRecorderDlg dlg(m_driver, probe.Services(dlg));
    probe.storedDevice = 1;
    probe.storedMp3 = 1;        // but the encoder cannot start
    probe.storedBitrate = 192;  // not a rate we offer
    Open(dlg);

    EXPECT_EQ(probe.calls, (std::vector<std::string>{"LoadSettings", "LoadEncoder", "InitEncoder",
                                                     "StartDisplayThread"}));
    // Settings are loaded before capture opens; the display starts last, with capture running.
    EXPECT_FALSE(probe.seen[0].captureOpen);
    EXPECT_TRUE(probe.seen[3].captureOpen);
    EXPECT_EQ(dlg.m_state.m_pWaveIn->GetLostFrames(), 101u) << "the stored device is open";
    ASSERT_NE(m_driver.OpenStream(), nullptr);
    EXPECT_TRUE(m_driver.OpenStream()->IsRunning());

    EXPECT_EQ(probe.initBitrate, 128);
    EXPECT_EQ(dlg.m_state.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatWav]);
    EXPECT_TRUE(dlg.m_formatRadios[qh::kFormatWav]->GetValue());
    EXPECT_TRUE(dlg.m_formatRadios[qh::kFormatWav]->IsEnabled());
    EXPECT_FALSE(dlg.m_formatRadios[qh::kFormatMp3]->IsEnabled());
    dlg.Close();
}

// The settings name an input this driver does not list (it has no lasting names at all): the
// default input is opened and the status line says so, naming both.
TEST_F(RecorderDlgTest, RememberedInputThatIsGoneOpensTheDefaultAndSaysSo) {
    CProbe probe;
    CRecorderDlg dlg(m_driver, probe.Services(dlg));
    probe.storedDevice = 2;
    probe.storedName = "alsa_input.usb-Mic-00.analog-stereo";
    Open(dlg);
    EXPECT_EQ(dlg.m_state.m_nDeviceId, 0);
    EXPECT_EQ(dlg.m_state.m_pWaveIn->GetLostFrames(), 0u)
        << "the default input is open, not device 2";
    EXPECT_EQ(dlg.m_staticStatus->GetLabel(),
              "alsa_input.usb-Mic-00.analog-stereo is not there; recording from Line in");
    dlg.Close();

    // Nothing stored by name: the id alone chooses, and the status is the usual one.
    CProbe oldProbe;
    CRecorderDlg old(m_driver, oldProbe.Services(old));
    oldProbe.storedDevice = 2;
    Open(old);
    EXPECT_EQ(old.m_state.m_nDeviceId, 2);
    EXPECT_EQ(old.m_staticStatus->GetLabel(), "Ready");
    old.Close();

    // A name that could not be used: the default input, and the status says why.
    CProbe refusedProbe;
    CRecorderDlg refused(m_driver, refusedProbe.Services(refused));
    refusedProbe.storedDevice = 2;
    refusedProbe.storedNameRefused = true;
    Open(refused);
    EXPECT_EQ(refused.m_state.m_nDeviceId, 0);
    // The notice takes the status line's two rows.
    wxString shown = refused.m_staticStatus->GetLabel();
    shown.Replace("\n", " ");
    EXPECT_EQ(shown,
              "The input the settings name could not be used (its name is too long); recording "
              "from Line in");
    refused.Close();
}

struct CaptureFaultCase {
    bool failOpen;
    bool failStart;
    const char* message;
};

TEST_F(RecorderDlgTest, CaptureFaultsAreShownOnceAndTheWindowCarriesOn) {
    const CaptureFaultCase cases[] = {
        {true, false, "Unable to open driver in"},
        {false, true, "Unable to start driver in"},
    };
    for (const CaptureFaultCase& c : cases) {
        SCOPED_TRACE(c.message);
        m_driver.Device(0).failOpen = c.failOpen;
        m_driver.Device(0).failStart = c.failStart;
        CProbe probe;
        CRecorderDlg dlg(m_driver, probe.Services(dlg));
        // The box comes once the window runs, so that it opens over the window.
        wxTEST_DIALOG((dlg.Show(), qh::test::Pump(200)),
                      ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                          EXPECT_EQ(box->GetMessage(), c.message);
                          EXPECT_TRUE(box->GetMessageStyle() & wxOK);
                          EXPECT_EQ(probe.Count("StartDisplayThread"), 1)
                              << "the window finished starting before the box";
                          return wxID_OK;
                      }));
        // The window still came up completely.
        EXPECT_EQ(probe.Count("StartDisplayThread"), 1);
        EXPECT_EQ(CaptureOpen(dlg.m_state), c.failStart) << "a device that opened stays open";
        dlg.Close();
        EXPECT_EQ(m_driver.OpenStream(), nullptr);
    }
}

struct ConfigurationCase {
    const char* what;
    int pick;    // list position the user clicks; -1 none
    int answer;  // wxID_OK or wxID_CANCEL
    int device;  // m_nDeviceId afterwards
};

TEST_F(RecorderDlgTest, ConfigurationChoosesTheDeviceOnlyOnOk) {
    const ConfigurationCase cases[] = {
        {"confirmed", 2, wxID_OK, 2},
        {"confirmed untouched", -1, wxID_OK, 1},
        {"cancelled", 2, wxID_CANCEL, 1},
    };
    for (const ConfigurationCase& c : cases) {
        SCOPED_TRACE(c.what);
        CProbe probe;
        CRecorderDlg dlg(m_driver, probe.Services(dlg));
        probe.storedDevice = 1;
        Open(dlg);
        const int opens = m_driver.OpenCount();
        std::vector<std::string> listed;
        int listedSelection = -2;
        wxTEST_DIALOG(dlg.OnConfiguration(), ExpectDialog<CConfigDlg>([&](CConfigDlg* config) {
                          EXPECT_FALSE(CaptureOpen(dlg.m_state)) << "capture is closed meanwhile";
                          for (unsigned i = 0; i < config->m_listDevices->GetCount(); ++i)
                              listed.push_back(config->m_listDevices->GetString(i).utf8_string());
                          listedSelection = config->m_listDevices->GetSelection();
                          if (c.pick >= 0) {
                              config->m_listDevices->SetSelection(c.pick);
                              wxCommandEvent e(wxEVT_LISTBOX, IDC_DEVICES);
                              e.SetInt(c.pick);
                              config->m_listDevices->GetEventHandler()->ProcessEvent(e);
                          }
                          return c.answer;
                      }));
        EXPECT_EQ(listed, (std::vector<std::string>{"Line in", "Microphone", "USB audio"}));
        EXPECT_EQ(listedSelection, 1);
        EXPECT_EQ(dlg.m_state.m_nDeviceId, c.device);
        EXPECT_EQ(probe.Count("SaveSettings"), 1) << "saved whatever the answer";
        // Reopened (once) on the chosen device, after the settings were saved.
        EXPECT_EQ(m_driver.OpenCount(), opens + 1);
        EXPECT_FALSE(probe.seen.back().captureOpen);
        EXPECT_EQ(dlg.m_state.m_pWaveIn->GetLostFrames(), 100u + c.device);
        ASSERT_NE(m_driver.OpenStream(), nullptr);
        EXPECT_TRUE(m_driver.OpenStream()->IsRunning());
        dlg.Close();
    }
}

TEST_F(RecorderDlgTest, ConfigurationIsRefusedWhileRecording) {
    CProbe probe;
    CRecorderDlg dlg(m_driver, probe.Services(dlg));
    Open(dlg);
    const int opens = m_driver.OpenCount();
    dlg.m_state.m_bRecording = 1;
    {
        CTestModalHook hook(__FILE__, __LINE__, "refused");  // no dialog may appear
        dlg.OnConfiguration();
    }
    EXPECT_EQ(m_driver.OpenCount(), opens);
    EXPECT_TRUE(CaptureOpen(dlg.m_state));
    EXPECT_EQ(probe.Count("SaveSettings"), 0);
    dlg.Close();
}

// The fixture's driver, seen through a window onto the moment capture closes.
class CCloseWatch : public CWaveInDriver {
public:
    CCloseWatch(CWaveInDriver& inner, std::function<void()> onClose)
        : m_inner(inner), m_onClose(std::move(onClose)) {}
    UINT GetNumDevs() override { return m_inner.GetNumDevs(); }
    MMRESULT GetDevCaps(UINT id, WAVEINCAPSA* caps) override { return m_inner.GetDevCaps(id, caps); }
    MMRESULT GetDevKey(UINT id, char* key, std::size_t size) override {
        return m_inner.GetDevKey(id, key, size);
    }
    MMRESULT Open(HWAVEIN* phwi, UINT id, const WAVEFORMATEX* pwfx, WAVEINPROC proc,
                  DWORD_PTR instance) override {
        return m_inner.Open(phwi, id, pwfx, proc, instance);
    }
    MMRESULT Close(HWAVEIN hwi) override {
        m_onClose();
        return m_inner.Close(hwi);
    }

private:
    CWaveInDriver& m_inner;
    std::function<void()> m_onClose;
};

TEST_F(RecorderDlgTest, CloseRunsItsSequenceOnce) {
    char tmpl[] = "/tmp/qh-ui-close.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/take.wav";
    CProbe probe;
    CRecorderDlg* pDlg = nullptr;
    std::vector<int> recordingAtCaptureClose;
    CCloseWatch watch(m_driver,
                      [&] { recordingAtCaptureClose.push_back(pDlg->m_state.m_bRecording); });
    CRecorderDlg dlg(watch, probe.Services(dlg));
    pDlg = &dlg;
    Open(dlg);
    dlg.m_editPath->SetValue(wxString::FromUTF8(path));
    dlg.OnRecord();
    ASSERT_EQ(dlg.m_state.m_bRecording, 1);
    qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten >= 4096; });
    probe.calls.clear();
    probe.seen.clear();
    dlg.Close();

    EXPECT_EQ(probe.calls, (std::vector<std::string>{"SaveSettings", "StopDisplayThread"}));
    // A save that fails, and the box that says so, can no longer hold up the file.
    EXPECT_FALSE(probe.seen[0].recording) << "the recording is finished before the save";
    EXPECT_TRUE(probe.seen[0].blocks) << "the blocks are freed after the save";
    EXPECT_FALSE(probe.seen[1].recording) << "the recording stops before the display";
    EXPECT_FALSE(probe.seen[1].captureOpen) << "capture closes before the display stops";
    EXPECT_EQ(recordingAtCaptureClose, (std::vector<int>{0})) << "the recording stops before capture closes";
    EXPECT_TRUE(probe.seen[1].blocks) << "blocks outlive the display thread";
    EXPECT_EQ(dlg.m_state.m_pfBlock, nullptr);
    EXPECT_EQ(m_driver.OpenStream(), nullptr);
    EXPECT_FALSE(dlg.IsShown());
    // The recording was finished: the header's two sizes agree with the file's length.
    std::ifstream in(path, std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), 44u);
    std::uint32_t riff = 0, data = 0;
    std::memcpy(&riff, wav.data() + 4, 4);
    std::memcpy(&data, wav.data() + 40, 4);
    EXPECT_EQ(riff, wav.size() - 8);
    EXPECT_EQ(data, wav.size() - 44);

    dlg.Close();
    EXPECT_EQ(probe.calls.size(), 2u) << "a second request finds nothing to do";
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
}

struct QuestionCase {
    int answer;
    bool result;
};

TEST_F(RecorderDlgTest, CoreDialogsUseOurMessageBox) {
    CProbe probe;
    CRecorderDlg dlg(m_driver, probe.Services(dlg));
    Open(dlg);
    for (const QuestionCase& c : {QuestionCase{wxID_YES, true}, QuestionCase{wxID_NO, false}}) {
        bool result = !c.result;
        wxTEST_DIALOG(result = dlg.AskYesNo("/tmp/a.wav already exists. Do you want to overwrite?"),
                      ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                          EXPECT_EQ(box->GetMessage(),
                                    "/tmp/a.wav already exists. Do you want to overwrite?");
                          EXPECT_EQ(box->GetMessageStyle(), wxYES_NO | wxICON_QUESTION);
                          return c.answer;
                      }));
        EXPECT_EQ(result, c.result);
    }
    wxTEST_DIALOG(dlg.ShowMessage("Unable to open file, verify your path"),
                  ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                      EXPECT_EQ(box->GetMessage(), "Unable to open file, verify your path");
                      EXPECT_EQ(box->GetMessageStyle(), wxOK);
                      return wxID_OK;
                  }));
    dlg.Close();
}

TEST_F(RecorderDlgTest, CloseSignalEndsTheModalRun) {
    CProbe probe;
    CRecorderDlg dlg(m_driver, probe.Services(dlg));
    ASSERT_TRUE(qh::ui::InstallCloseSignals());
    CTestModalHook::s_runForReal = [](wxDialog* d) {
        return dynamic_cast<CRecorderDlg*>(d) != nullptr;
    };
    dlg.CallAfter([] { std::raise(SIGTERM); });
    int rc = 0;
    {
        CTestModalHook hook(__FILE__, __LINE__, "modal run");
        rc = dlg.ShowModal();
    }
    CTestModalHook::s_runForReal = nullptr;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, SIG_DFL);

    EXPECT_EQ(rc, wxID_CANCEL);
    EXPECT_EQ(probe.Count("SaveSettings"), 1);
    EXPECT_EQ(probe.Count("StopDisplayThread"), 1);
    EXPECT_EQ(m_driver.OpenStream(), nullptr);
}

}  // namespace

namespace {

TEST_F(RecorderDlgTest, CloseSignalDuringConfigurationCancelsItFirst) {
    CProbe probe;
    CRecorderDlg dlg(m_driver, probe.Services(dlg));
    Open(dlg);
    probe.calls.clear();
    probe.seen.clear();
    ASSERT_TRUE(qh::ui::InstallCloseSignals());
    // The Configuration dialog runs for real, and the signal arrives while it waits for the user.
    CTestModalHook::s_runForReal = [](wxDialog* d) {
        return dynamic_cast<CConfigDlg*>(d) != nullptr;
    };
    dlg.CallAfter([] { std::raise(SIGTERM); });
    {
        CTestModalHook hook(__FILE__, __LINE__, "configuration");
        dlg.OnConfiguration();
    }
    CTestModalHook::s_runForReal = nullptr;
    // Cancelled: same device, saved, reopened; only then does the window close.
    EXPECT_EQ(dlg.m_state.m_nDeviceId, 0);
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"SaveSettings"}));
    EXPECT_TRUE(CaptureOpen(dlg.m_state));
    qh::test::Pump(1000, [&] { return !dlg.IsShown(); });
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, SIG_DFL);

    EXPECT_EQ(probe.calls,
              (std::vector<std::string>{"SaveSettings", "SaveSettings", "StopDisplayThread"}));
    EXPECT_FALSE(dlg.IsShown());
    EXPECT_EQ(m_driver.OpenStream(), nullptr);
    EXPECT_EQ(dlg.m_state.m_pfBlock, nullptr);
}

}  // namespace
