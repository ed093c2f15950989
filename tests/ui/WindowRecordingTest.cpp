// The recording control on the real window, with the real settings store, encoder bridge and
// display thread, and the simulated capture driver: Record and Stop by Enter and by the button,
// the overwrite question, the format radios and the extension, "Set", failures to start, the
// notices of a recording the core ended by itself, lost frames and the settings at close; a full
// disk and a lost device under the window, and capture opened again after the loss.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/StoredSettings.h"
#include "capture/SimulatedWaveIn.h"
#include "settings/ProfileStore.h"
#include "tests/record/FakeEncoderControl.h"
#include "tests/support/ToldTexts.h"
#include "tests/support/WavCheck.h"
#include "tests/ui/FakeServices.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/XWindowOps.h"
#include "ui/ConfigDlg.h"
#include "ui/DisplayView.h"
#include "ui/MessageBox.h"
#include "ui/PathText.h"
#include "ui/RecorderDlg.h"
#include "ui/Resource.h"

using qh::CConfigDlg;
using qh::CRecorderDlg;

using qh::test::CTestModalHook;
using qh::test::ExpectDialog;
using qh::test::FinishedWavFrames;

using qh::test::FakeEncoderControl;
using qh::test::FakeEncoderControlFn;

using qh::ui::CDisplayView;
using qh::ui::CMessageBox;
using qh::ui::SRecorderServices;

using qh::CProfileStore;
using qh::CStoredSettings;

namespace {

using qh::test::told::kMp3Unavailable;
using qh::test::told::kMp3UnavailableStatus;
using qh::test::told::kNoFileName;
using qh::test::told::kNoInput;
constexpr const char* kTooLong = qh::test::told::kPathTooLong;

qh::test::CFakeEncoderLoader RealEncoder() {
    qh::test::CFakeEncoderLoader loader;
    loader.missing = false;
    return loader;
}

// The folder of the test executable, where the encoder libraries are built.
std::string BinDir() {
    char exe[1024];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    const std::string s(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
    return s.substr(0, s.rfind('/'));
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string Text(const wxWindow* w) {
    return w->GetLabel().utf8_string();
}

// The status line while recording ends with the time left on the disk: the part before it.
std::string BeforeTimeLeft(const std::string& status) {
    const std::size_t at = status.rfind(" \u2014 ");
    return at == std::string::npos ? status + " (and no time left)" : status.substr(0, at);
}

// The status line keeps to one row: a path too long for it is cut in its middle ("…"). The
// status with the path that follows before put back whole, where what it shows of it is the
// path's start and end; else the status as it is.
std::string WithWholePath(const std::string& status, const std::string& before,
                          const std::string& path) {
    const std::string ellipsis = "\u2026";
    const std::size_t cut = status.find(ellipsis);
    if (status.compare(0, before.size(), before) != 0 || cut == std::string::npos)
        return status;
    const std::string head = status.substr(before.size(), cut - before.size());
    if (path.compare(0, head.size(), head) != 0)
        return status;
    const std::size_t rest = cut + ellipsis.size();
    for (std::size_t tail = path.size() - head.size(); tail > 0; --tail)
        if (status.compare(rest, tail, path, path.size() - tail, tail) == 0)
            return before + path + status.substr(rest + tail);
    return status;
}

class WindowRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_TOOLKIT();
        // A dialog outside any expectation (a notice arriving late) is answered and reported
        // instead of waiting for a user who is not there.
        m_guard = std::make_unique<CTestModalHook>(__FILE__, __LINE__, "no dialog expected");
        char tmpl[] = "/tmp/qh-ui-rec.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_driver.Device(0).signal = qh::SimSignal::Sine;
        m_driver.Device(0).pacing = qh::SimPacing::RealTime;
    }
    void TearDown() override {
        m_guard.reset();
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }

    std::string File(const std::string& name) const { return m_dir + "/" + name; }

    // Shows the window (which initialises it), expecting no dialog.
    void Open(CRecorderDlg& dlg) {
        CTestModalHook hook(__FILE__, __LINE__, "Open");
        dlg.Show();
        dlg.Raise();
        hook.CheckUnmetExpectations();
        qh::test::Pump(100);
    }

    void Type(CRecorderDlg& dlg, const std::string& text) {
        dlg.m_editPath->SetValue(wxString::FromUTF8(text));
    }

    // Enter with the focus in the given control, as GTK hands it to the window. (Not a real
    // key press: the keyboard of the shared test display belongs to whichever test window was
    // shown last. RealKeysTest, which runs alone, presses the real key after a real click on
    // each control, so the toolkit's own focus routing is part of what it checks.)
    void PressEnter(wxWindow* focus) {
        focus->SetFocus();
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_RETURN;
        key.SetEventObject(focus);
        focus->GetEventHandler()->ProcessEvent(key);
    }

    void Click(wxWindow* control) {
        const bool radio = dynamic_cast<wxRadioButton*>(control) != nullptr;
        if (radio)
            static_cast<wxRadioButton*>(control)->SetValue(true);  // as the click itself does
        wxCommandEvent e(radio ? wxEVT_RADIOBUTTON : wxEVT_BUTTON, control->GetId());
        e.SetEventObject(control);
        control->GetEventHandler()->ProcessEvent(e);
    }

    void ExpectIdle(CRecorderDlg& dlg) {
        EXPECT_EQ(dlg.m_state.m_bRecording, 0);
        EXPECT_EQ(Text(dlg.m_btnRecord), "Record");
        EXPECT_TRUE(dlg.m_formatRadios[qh::kFormatWav]->IsEnabled());
        EXPECT_EQ(dlg.m_formatRadios[qh::kFormatMp3]->IsEnabled(), dlg.IsEncoderReady());
    }

    void ExpectRecording(CRecorderDlg& dlg, const std::string& path) {
        EXPECT_EQ(dlg.m_state.m_bRecording, 1);
        EXPECT_EQ(Text(dlg.m_btnRecord), "Stop");
        EXPECT_EQ(BeforeTimeLeft(WithWholePath(Text(dlg.m_staticStatus), "Writing to ", path)),
                  "Writing to " + path);
        EXPECT_EQ(dlg.m_editPath->GetValue().utf8_string(), path);
        EXPECT_FALSE(dlg.m_formatRadios[qh::kFormatWav]->IsEnabled());
        EXPECT_FALSE(dlg.m_formatRadios[qh::kFormatMp3]->IsEnabled());
    }

    // The window as the program runs it, with the settings in store when one is given; the
    // encoder can be made to fail as without its library, or be another library.
    SRecorderServices Services(CProfileStore* store = nullptr) {
        SRecorderServices services;
        services.pEncoder = &m_encoder;
        if (store != nullptr) {
            m_settings.push_back(std::make_unique<CStoredSettings>(*store));
            services.pSettings = m_settings.back().get();
        }
        return services;
    }

    std::unique_ptr<CTestModalHook> m_guard;
    std::string m_dir;
    qh::test::CFakeEncoderLoader m_encoder = RealEncoder();
    std::vector<std::unique_ptr<CStoredSettings>> m_settings;
    qh::CSimulatedWaveInDriver m_driver{std::vector<qh::SimDeviceConfig>(1)};
};

TEST_F(WindowRecordingTest, EnterAndTheButtonRecordAndStop) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    ASSERT_NE(dlg.MeterView(), nullptr);
    enum How { EnterInEdit, EnterOnButton, Button };
    for (How how : {EnterInEdit, EnterOnButton, Button}) {
        SCOPED_TRACE(how);
        const std::string take = File("take" + std::to_string(how));
        Type(dlg, take);
        dlg.m_state.m_meter.m_bClip[0] = 1;
        auto toggle = [&] {
            if (how == Button)
                Click(dlg.m_btnRecord);
            else
                PressEnter(how == EnterInEdit ? static_cast<wxWindow*>(dlg.m_editPath)
                                              : dlg.m_btnRecord);
        };
        toggle();
        ExpectRecording(dlg, take + ".wav");
        EXPECT_EQ(dlg.m_state.m_meter.m_bClip[0], 0) << "clip latches cleared at the start";
        // The indicator turns on at the display's next pass, not a blink period later. The
        // display thread runs at the lowest priority, so on a loaded machine that pass may come
        // seconds late: the passes are counted (each shows a new duration), not the time.
        bool blinkOn = false;
        std::set<std::string> durationsBefore;
        qh::test::Pump(10000, [&] {
            blinkOn = dlg.Display().IsBlinkOn();
            if (!blinkOn)
                durationsBefore.insert(Text(dlg.m_staticDuration));
            return blinkOn;
        });
        EXPECT_TRUE(blinkOn) << "the indicator turns on";
        EXPECT_LE(durationsBefore.size(), 3u) << "the indicator turns on at once";
        // The display thread shows the time while the capture thread writes.
        // (Generous bounds: on a loaded machine the display's next frame may come a second late.)
        qh::test::Pump(15000, [&] { return dlg.m_state.m_nFramesWritten >= 44100 * 3 / 10; });
        qh::test::Pump(10000, [&] { return Text(dlg.m_staticDuration) >= "00:00:00:300"; });
        EXPECT_GE(Text(dlg.m_staticDuration), "00:00:00:300");

        dlg.m_state.m_meter.m_bClip[1] = 1;
        toggle();
        ExpectIdle(dlg);
        EXPECT_EQ(Text(dlg.m_staticStatus), "Ready");
        EXPECT_EQ(dlg.m_state.m_meter.m_bClip[1], 0) << "clip latches cleared at the stop";
        EXPECT_EQ(dlg.m_state.m_nFramesWritten, 0);
        const std::string kept = Text(dlg.m_staticDuration);
        qh::test::Pump(150);
        EXPECT_EQ(Text(dlg.m_staticDuration), kept) << "the duration stays after the stop";
        // A whole WAV file: the header's sizes agree with the file.
        const std::string wav = ReadText(take + ".wav");
        ASSERT_GT(wav.size(), 44u + 4 * 2048);
        uint32_t riff = 0, data = 0;
        std::memcpy(&riff, wav.data() + 4, 4);
        std::memcpy(&data, wav.data() + 40, 4);
        EXPECT_EQ(riff, wav.size() - 8);
        EXPECT_EQ(data, wav.size() - 44);
    }
    // The live images reached the window: the sine shows on both.
    for (CDisplayView* view : {dlg.MeterView(), dlg.SpectrumView()}) {
        const wxImage image = view->Bitmap().ConvertToImage();
        int lit = 0;
        for (int i = 0; i < image.GetWidth() * image.GetHeight() * 3; ++i)
            lit += image.GetData()[i] > 64;
        EXPECT_GT(lit, 50);
    }
    EXPECT_EQ(dlg.SpectrumView()->GetPosition(), wxPoint(100, 170));
    EXPECT_EQ(dlg.MeterView()->GetRect(), wxRect(400, 25, 50, 295));
    dlg.Close();
}

// After Stop the duration shows the finished file's length, whatever the display thread was
// doing: frames drawn before the stop may still arrive after it.
TEST_F(WindowRecordingTest, TheDurationAfterStopIsTheFinishedLength) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        const std::string path = File("len" + std::to_string(take));
        Type(dlg, path);
        Click(dlg.m_btnRecord);
        ExpectRecording(dlg, path + ".wav");
        qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten >= 44100 / 5; });
        qh::test::Pump(10000, [&] { return Text(dlg.m_staticDuration) >= "00:00:00:100"; });
        Click(dlg.m_btnRecord);  // stop
        ExpectIdle(dlg);
        qh::test::Pump(300);  // frames drawn meanwhile reach the window
        const long frames = FinishedWavFrames(path + ".wav");
        ASSERT_GT(frames, 44100 / 5);
        char expected[32];
        dlg.m_state.FormatDuration(frames, expected, sizeof(expected));
        EXPECT_EQ(Text(dlg.m_staticDuration), expected);
    }
    dlg.Close();
}

// Stop on a disk that has stalled (a FIFO that nobody reads): the window does not wait for it.
// It says at once that it is finishing the file, refuses a new recording meanwhile, and once
// the disk takes the rest shows the finished file's length.
TEST_F(WindowRecordingTest, StopOnAStalledDiskSaysItIsFinishingTheFile) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    const std::string path = File("stalled.wav");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The FIFO has a reader from here on, which reads nothing until the stop has returned (a
    // stop that waited for the disk would wait until this thread gives up, 30 s later).
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stopReturned{false};
    std::atomic<long> bytes{0};
    std::thread reader([&] {
        for (int i = 0; i < 300 && !stopReturned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<char> buf(65536);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1500) <= 0)
                break;
            const ssize_t n = read(fd, buf.data(), buf.size());
            if (n <= 0)
                break;
            bytes += n;
        }
    });
    Type(dlg, File("stalled"));
    wxTEST_DIALOG(Click(dlg.m_btnRecord),
                  ExpectDialog<CMessageBox>([](CMessageBox*) { return wxID_YES; }));
    ExpectRecording(dlg, path);
    qh::test::Pump(4000);  // the pipe fills at once; the rest waits in the writer's queue

    Click(dlg.m_btnRecord);  // stop
    stopReturned = true;
    EXPECT_EQ(dlg.m_state.m_bRecording, 0);
    EXPECT_EQ(Text(dlg.m_btnRecord), "Record");
    const std::string status = WithWholePath(Text(dlg.m_staticStatus), "Finishing ", path);
    EXPECT_EQ(status.rfind("Finishing " + path + ": the disk is slow, ", 0), 0u) << status;
    Click(dlg.m_btnRecord);  // Record before the file is finished
    EXPECT_EQ(dlg.m_state.m_bRecording, 0);

    qh::test::Pump(20000, [&] { return Text(dlg.m_staticStatus) == "Ready"; });
    ExpectIdle(dlg);
    EXPECT_EQ(Text(dlg.m_staticStatus), "Ready");
    reader.join();
    close(fd);
    const long frames = (bytes.load() - 44) / 4;
    EXPECT_GT(frames, 44100 * 3);
    char expected[32];
    dlg.m_state.FormatDuration(frames, expected, sizeof(expected));
    EXPECT_EQ(Text(dlg.m_staticDuration), expected);  // the finished file's length
    dlg.Close();
}

// A FIFO as a disk that stalls: it reads everything that arrives except while paused, and a
// watchdog lets it read again after 40 s, so that a window that waits for it ends the test
// with failures rather than hanging.
class CStallingDisk {
public:
    explicit CStallingDisk(const std::string& path) {
        mkfifo(path.c_str(), 0600);
        m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        m_thread = std::thread([this] { Run(); });
    }
    ~CStallingDisk() {
        m_quit = true;
        m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    void Pause(bool paused) { m_paused = paused; }
    long Bytes() const { return m_bytes.load(); }

private:
    void Run() {
        std::vector<char> buf(65536);
        const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!m_quit) {
            if (m_paused && std::chrono::steady_clock::now() < watchdog) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = read(m_fd, buf.data(), buf.size());
            if (n > 0)
                m_bytes += n;
        }
    }
    int m_fd = -1;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_paused{false};
    std::atomic<long> m_bytes{0};
    std::thread m_thread;
};

// A stall longer than the writer's queue under the window: from the first second the status
// says the disk is behind and by how much, and the duration goes on with what is captured; the
// sound the full queue turned away is silence of its length in the file, which is as long as
// the time recorded, and the stop tells how much was filled in and where.
TEST_F(WindowRecordingTest, AStallIsToldTheClockRunsOnAndTheFillIsTold) {
    qh::ui::SRecorderServices services = Services();
    services.core.nQueueSeconds = 2;       // the writer's queue holds 2 s
    services.core.nWriterBatchBlocks = 4;  // and writes what comes a period at a time
    CRecorderDlg dlg(m_driver, services);
    Open(dlg);
    const std::string path = File("stall.wav");
    CStallingDisk disk(path);
    Type(dlg, File("stall"));
    wxTEST_DIALOG(Click(dlg.m_btnRecord),
                  ExpectDialog<CMessageBox>([](CMessageBox*) { return wxID_YES; }));
    ExpectRecording(dlg, path);
    const auto started = std::chrono::steady_clock::now();
    qh::test::Pump(1000);

    disk.Pause(true);
    const auto paused = std::chrono::steady_clock::now();
    const auto behind = [&] {
        const std::string status = Text(dlg.m_staticStatus);
        return status.find(" \u2014 the disk is ") != std::string::npos &&
               status.find(" s behind") != std::string::npos;
    };
    // The pipe and the stream's buffer take about a second and a half of sound first.
    qh::test::Pump(6000, behind);
    EXPECT_TRUE(behind()) << Text(dlg.m_staticStatus);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - paused).count(),
              4.0);
    {
        // On a slow machine the queue may already turn sound away here: the status then counts
        // the lost frames too, and shortens the path (with an ellipsis) to leave them room.
        const std::string status = Text(dlg.m_staticStatus);
        EXPECT_EQ(status.rfind("Writing to ", 0), 0u) << status;
        EXPECT_TRUE(status.rfind("Writing to " + path, 0) == 0 ||
                    (status.find("\u2026") != std::string::npos &&
                     status.find(" frames lost") != std::string::npos))
            << status;
    }
    // The clock runs on: the duration passes what the disk took by more and more.
    const std::int64_t written = dlg.m_state.m_nFramesWritten.load();
    char ahead[32];
    dlg.m_state.FormatDuration(written + 44100 * 3 / 2, ahead, sizeof(ahead));
    qh::test::Pump(5000, [&] { return Text(dlg.m_staticDuration) >= ahead; });
    EXPECT_GE(Text(dlg.m_staticDuration), ahead) << "written: " << written;
    // Past the queue: blocks are lost, which the window counts with the device's own losses.
    const auto queueLost = [&] {
        return dlg.m_state.LostFrames() - dlg.m_state.m_pWaveIn->GetLostFrames();
    };
    qh::test::Pump(10000, [&] { return queueLost() > 44100; });
    EXPECT_GT(queueLost(), 44100u);
    disk.Pause(false);
    qh::test::Pump(10000, [&] { return !behind(); });
    EXPECT_FALSE(behind()) << Text(dlg.m_staticStatus);

    std::string told;
    wxTEST_DIALOG(Click(dlg.m_btnRecord), ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                      told = box->GetMessage().utf8_string();
                      return wxID_OK;
                  }));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ExpectIdle(dlg);
    EXPECT_NE(told.find(" s of sound could not be recorded (the disk or the input fell behind) "
                        "and is silence in the file, which keeps the time recorded: at 00:00:0"),
              std::string::npos)
        << told;
    const std::string status = Text(dlg.m_staticStatus);
    EXPECT_EQ(status.rfind("Ready: ", 0), 0u) << status;
    EXPECT_NE(status.find(" s of silence filled in at 00:00:0"), std::string::npos) << status;
    qh::test::Pump(10000, [&] { return disk.Bytes() >= 44 + 4 * 44100 * (seconds - 0.5); });
    const double inFile = (disk.Bytes() - 44) / 4 / 44100.0;
    EXPECT_NEAR(inFile, seconds, 0.5);
    char expected[32];
    dlg.m_state.FormatDuration((disk.Bytes() - 44) / 4, expected, sizeof(expected));
    EXPECT_EQ(Text(dlg.m_staticDuration), expected);
    dlg.Close();
}

// Closing while a Stop is still finishing on a stalled disk: the window stays live and says what
// it waits for; a second close request gives up waiting, the write blocked in the pipe is cut
// short and the window ends.
TEST_F(WindowRecordingTest, CloseDuringAFinishStaysLiveAndASecondCloseGivesUp) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    const std::string path = File("closing.wav");
    CStallingDisk disk(path);
    Type(dlg, File("closing"));
    wxTEST_DIALOG(Click(dlg.m_btnRecord),
                  ExpectDialog<CMessageBox>([](CMessageBox*) { return wxID_YES; }));
    ExpectRecording(dlg, path);
    qh::test::Pump(500);
    disk.Pause(true);
    qh::test::Pump(8000, [&] { return dlg.m_state.SecondsQueued() > 3.0; });

    const auto closed = std::chrono::steady_clock::now();
    dlg.Close();  // the close glyph's request
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count(),
              2.0)
        << "the close waited for the disk on the UI thread";
    EXPECT_TRUE(dlg.IsShown());
    EXPECT_TRUE(dlg.m_state.Finishing());
    // The status line keeps to its one row: the path in it may be shortened to "…".
    const std::string status = WithWholePath(Text(dlg.m_staticStatus), "Closing once ", path);
    EXPECT_EQ(status.rfind("Closing once ", 0), 0u) << status;
    EXPECT_NE(status.find(" is finished: the disk is slow, "), std::string::npos) << status;
    EXPECT_NE(Text(dlg.m_staticStatus).find("(close again to stop waiting)"), std::string::npos);
    // Live: the display goes on drawing (the meter reads fresh peaks), and Record waits.
    dlg.m_state.m_bPeaksRead = 0;
    qh::test::Pump(2000, [&] { return dlg.m_state.m_bPeaksRead.load() == 1; });
    EXPECT_EQ(dlg.m_state.m_bPeaksRead.load(), 1);
    Click(dlg.m_btnRecord);
    EXPECT_EQ(dlg.m_state.m_bRecording, 0);
    EXPECT_TRUE(dlg.IsShown());

    const auto again = std::chrono::steady_clock::now();
    dlg.Close();  // a second request
    qh::test::Pump(8000, [&] { return !dlg.IsShown(); });
    EXPECT_FALSE(dlg.IsShown()) << Text(dlg.m_staticStatus);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count(),
              5.0);
    EXPECT_FALSE(dlg.m_state.WriterRunning());
    EXPECT_FALSE(dlg.m_state.Finishing());
}

TEST_F(WindowRecordingTest, AnExistingFileIsOverwrittenOnlyAfterYes) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    const std::string path = File("old.wav");
    for (int answer : {wxID_NO, wxID_YES}) {
        SCOPED_TRACE(answer == wxID_YES ? "yes" : "no");
        std::ofstream(path) << "keep me";
        Type(dlg, File("old"));
        dlg.m_state.m_meter.m_bClip[0] = 1;
        wxTEST_DIALOG(Click(dlg.m_btnRecord), ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                          EXPECT_EQ(box->GetMessage(),
                                    path + " already exists. Do you want to overwrite?");
                          EXPECT_EQ(box->GetMessageStyle(), wxYES_NO | wxICON_QUESTION);
                          return answer;
                      }));
        EXPECT_STREQ(dlg.m_state.m_szPath, path.c_str());
        if (answer == wxID_NO) {
            ExpectIdle(dlg);
            EXPECT_EQ(Text(dlg.m_staticStatus), "Ready");
            EXPECT_EQ(dlg.m_editPath->GetValue(), File("old")) << "the typed text stays";
            EXPECT_EQ(dlg.m_state.m_meter.m_bClip[0], 1) << "clip latches untouched";
            EXPECT_EQ(ReadText(path), "keep me");
        } else {
            ExpectRecording(dlg, path);
            Click(dlg.m_btnRecord);
            EXPECT_EQ(ReadText(path).substr(0, 4), "RIFF");
        }
    }
    dlg.Close();
}

TEST_F(WindowRecordingTest, RadiosChooseTheFormatAndKeepATypedPath) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    ASSERT_TRUE(dlg.IsEncoderReady()) << "lame_enc.so is built beside the tests";
    EXPECT_TRUE(dlg.m_formatRadios[qh::kFormatMp3]->IsEnabled());

    struct Case {
        const char* typed;
        wxRadioButton* radio;
        const char* shown;
        BYTE mp3;
    };
    const Case cases[] = {
        {"/music/song", dlg.m_formatRadios[qh::kFormatMp3], "/music/song.mp3", 1},
        {"/my.music/take.final", dlg.m_formatRadios[qh::kFormatMp3], "/my.music/take.mp3", 1},
        {"/d/a.mp3", dlg.m_formatRadios[qh::kFormatWav], "/d/a.wav", 0},
        {"plain", dlg.m_formatRadios[qh::kFormatWav], "plain.wav", 0},
        {"/d/a.wav", dlg.m_formatRadios[qh::kFormatFlac], "/d/a.flac", 0},
        {"/d/a.flac", dlg.m_formatRadios[qh::kFormatMp3], "/d/a.mp3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(dlg, c.typed);  // typed since the last start: still what the switch works on
        Click(c.radio);
        EXPECT_EQ(dlg.m_editPath->GetValue(), c.shown);
        EXPECT_STREQ(dlg.m_state.m_szPath, c.shown);
        EXPECT_EQ(dlg.m_state.m_pFormat.load()->nSettingsValue, c.mp3);
        EXPECT_TRUE(c.radio->GetValue());
    }

    // An MP3 recording gets its extension at the start, and the radios are locked meanwhile.
    Click(dlg.m_formatRadios[qh::kFormatMp3]);
    Type(dlg, File("tune.wav"));
    Click(dlg.m_btnRecord);
    ExpectRecording(dlg, File("tune.mp3"));
    dlg.OnFormatRadio(qh::kRecordingFormats[qh::kFormatWav]);
    EXPECT_EQ(dlg.m_state.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatMp3])
        << "no switch while recording";
    EXPECT_TRUE(dlg.m_formatRadios[qh::kFormatMp3]->GetValue());
    qh::test::Pump(300);
    Click(dlg.m_btnRecord);
    ExpectIdle(dlg);
    EXPECT_GT(FileSize(File("tune.mp3")), 1000);
    dlg.Close();
}

TEST_F(WindowRecordingTest, WithoutTheEncoderMp3StaysOff) {
    CRecorderDlg dlg(m_driver, Services());
    m_encoder.missing = true;
    Open(dlg);
    EXPECT_FALSE(dlg.m_formatRadios[qh::kFormatMp3]->IsEnabled());
    EXPECT_TRUE(dlg.m_formatRadios[qh::kFormatWav]->GetValue());
    Type(dlg, "/x/y.wav");
    Click(dlg.m_formatRadios[qh::kFormatMp3]);
    EXPECT_EQ(dlg.m_state.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatWav]);
    EXPECT_TRUE(dlg.m_formatRadios[qh::kFormatWav]->GetValue());
    EXPECT_EQ(dlg.m_editPath->GetValue(), "/x/y.wav");
    dlg.Close();
}

// The brightest channel of the text a radio button draws.
int BrightestText(wxRadioButton* radio) {
    const wxImage image = qh::test::PaintedLabelOf(radio);
    int brightest = 0;
    for (int i = 0; i < image.GetWidth() * image.GetHeight() * 3; ++i)
        brightest = std::max<int>(brightest, image.GetData()[i]);
    return brightest;
}

// A radio the user cannot use looks so: grey text, still readable on black; white while it can
// be used. Idle, recording, and without the encoder library.
TEST_F(WindowRecordingTest, DisabledRadiosLookDisabled) {
    struct Case {
        const char* what;
        bool encoderMissing;
        bool recording;
        bool wavOn, mp3On;
    };
    const Case cases[] = {
        {"idle", false, false, true, true},
        {"recording", false, true, false, false},
        {"no encoder library", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRecorderDlg dlg(m_driver, Services());
        m_encoder.missing = c.encoderMissing;
        Open(dlg);
        if (c.recording) {
            Type(dlg, File("looks"));
            Click(dlg.m_btnRecord);
            ASSERT_EQ(dlg.m_state.m_bRecording, 1);
        }
        qh::test::Pump(500);  // the theme's fade between the states
        for (auto [radio, on] : {std::pair{dlg.m_formatRadios[qh::kFormatWav], c.wavOn},
                                 {dlg.m_formatRadios[qh::kFormatMp3], c.mp3On}}) {
            SCOPED_TRACE(Text(radio));
            EXPECT_EQ(radio->IsEnabled(), on);
            const int brightest = BrightestText(radio);
            if (on) {
                EXPECT_GE(brightest, 230) << "white";
            } else {
                EXPECT_LE(brightest, 170) << "grey, not white";
                EXPECT_GE(brightest, 100) << "readable on black";
            }
        }
        if (c.recording)
            Click(dlg.m_btnRecord);
        dlg.Close();
    }
}

TEST_F(WindowRecordingTest, PathsThatCannotBeRecordedAreRefused) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    struct Case {
        const char* what;
        std::string typed;
        wxWindow* control;
        std::string message;
        std::string kept;  // m_szPath afterwards
    };
    ASSERT_EQ(mkdir(File("folder.wav").c_str(), 0700), 0);  // no overwrite question for it
    const std::string tooLong = "/tmp/" + std::string(1100, 'x');
    const std::string noRoomForExtension = "/tmp/" + std::string(1016, 'x');  // 1021 characters
    const Case cases[] = {
        {"missing folder", File("missing/take"), dlg.m_btnRecord,
         "Unable to open file, verify your path (No such file or directory).",
         File("missing/take.wav")},
        {"a folder, not a file", File("folder.wav"), dlg.m_btnRecord,
         "Unable to open file, verify your path (Is a directory).", File("folder.wav")},
        {"empty file name", "", dlg.m_btnRecord, kNoFileName, "/before.wav"},
        {"only a folder", m_dir + "/", dlg.m_btnRecord, kNoFileName, "/before.wav"},
        {"too long to record", tooLong, dlg.m_btnRecord, kTooLong, "/before.wav"},
        {"no room for the extension", noRoomForExtension, dlg.m_btnRecord, kTooLong,
         noRoomForExtension},
        {"too long for the format switch", tooLong, dlg.m_formatRadios[qh::kFormatMp3], kTooLong,
         "/before.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        strcpy(dlg.m_state.m_szPath, "/before.wav");
        dlg.m_state.m_meter.m_bClip[1] = 1;
        Type(dlg, c.typed);
        wxTEST_DIALOG(Click(c.control), ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                          EXPECT_EQ(box->GetMessage(), c.message);
                          EXPECT_EQ(box->GetMessageStyle(), wxOK);
                          return wxID_OK;
                      }));
        ExpectIdle(dlg);
        EXPECT_EQ(dlg.m_state.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatWav]);
        EXPECT_TRUE(dlg.m_formatRadios[qh::kFormatWav]->GetValue());
        EXPECT_EQ(dlg.m_state.m_meter.m_bClip[1], 1);
        EXPECT_EQ(dlg.m_editPath->GetValue().utf8_string(), c.typed);
        EXPECT_STREQ(dlg.m_state.m_szPath, c.kept.c_str());
    }
    dlg.Close();
}

// With no input open (none at start, or the device lost), Record says so and where to choose
// one, and makes no file.
TEST_F(WindowRecordingTest, WithoutAnInputRecordIsRefused) {
    qh::CSimulatedWaveInDriver none{std::vector<qh::SimDeviceConfig>()};
    CRecorderDlg dlg(none, Services());
    wxTEST_DIALOG(
        {
            dlg.Show();
            qh::test::Pump(100);
        },
        ExpectDialog<CMessageBox>([](CMessageBox* box) {
            EXPECT_EQ(box->GetMessage(), "Unable to open driver in");
            return wxID_OK;
        }));
    ASSERT_FALSE(dlg.m_state.InputOpen());
    for (wxWindow* how :
         {static_cast<wxWindow*>(dlg.m_btnRecord), static_cast<wxWindow*>(dlg.m_editPath)}) {
        Type(dlg, File("nothing"));
        wxTEST_DIALOG(
            {
                if (how == dlg.m_btnRecord)
                    Click(dlg.m_btnRecord);
                else
                    PressEnter(dlg.m_editPath);
            },
            ExpectDialog<CMessageBox>([](CMessageBox* box) {
                EXPECT_EQ(box->GetMessage(), kNoInput);
                return wxID_OK;
            }));
        ExpectIdle(dlg);
        EXPECT_EQ(Text(dlg.m_staticStatus), "Ready");
        EXPECT_TRUE(std::filesystem::is_empty(m_dir)) << "no file is created";
    }
    dlg.Close();
}

// The encoder cannot start a fresh stream after an MP3 recording: the message and the status
// line say that MP3 is gone, the radios show WAV with MP3 disabled, and the next recording is
// a WAV the user was told about.
TEST_F(WindowRecordingTest, LostMp3StreamIsShownAndNeverSilentlyBecomesWav) {
    void* fake = dlopen((BinDir() + "/fake_enc.so").c_str(), RTLD_NOW);
    ASSERT_NE(fake, nullptr) << dlerror();
    auto control = reinterpret_cast<FakeEncoderControlFn>(dlsym(fake, "fakeEncoderControl"))();
    *control = FakeEncoderControl{};
    {
        CRecorderDlg dlg(m_driver, Services());
        m_encoder.path = BinDir() + "/fake_enc.so";
        Open(dlg);
        ASSERT_TRUE(dlg.IsEncoderReady());
        Type(dlg, File("tune"));
        Click(dlg.m_formatRadios[qh::kFormatMp3]);
        Click(dlg.m_btnRecord);
        ExpectRecording(dlg, File("tune.mp3"));
        qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten >= 4096; });
        control->failInitAt = control->initCalls + 1;
        wxTEST_DIALOG(Click(dlg.m_btnRecord), ExpectDialog<CMessageBox>([](CMessageBox* box) {
                          EXPECT_EQ(box->GetMessage(), kMp3Unavailable);
                          return wxID_OK;
                      }));
        EXPECT_EQ(dlg.m_state.m_bRecording, 0);
        EXPECT_EQ(Text(dlg.m_staticStatus), kMp3UnavailableStatus);
        EXPECT_FALSE(dlg.m_formatRadios[qh::kFormatMp3]->IsEnabled());
        EXPECT_TRUE(dlg.m_formatRadios[qh::kFormatWav]->GetValue());
        EXPECT_EQ(dlg.m_state.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatWav]);
        EXPECT_GT(FileSize(File("tune.mp3")), 4096);

        Type(dlg, File("next"));
        Click(dlg.m_btnRecord);
        ExpectRecording(dlg, File("next.wav"));
        Click(dlg.m_btnRecord);
        EXPECT_EQ(Text(dlg.m_staticStatus), kMp3UnavailableStatus);
        EXPECT_GE(FinishedWavFrames(File("next.wav")), 0);
        dlg.Close();
    }
    dlclose(fake);
}

TEST_F(WindowRecordingTest, SetChoosesThePathButNotTheFormat) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    const std::string other = File("other");
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    strcpy(dlg.m_state.m_szPath, File("Song001.wav").c_str());

    struct Case {
        int answer;
        int filter;
        const char* name;
        std::string path;  // m_szPath afterwards
    };
    const Case cases[] = {
        {wxID_CANCEL, 1, "ignored", File("Song001.wav")},
        {wxID_OK, 1, "chosen", other + "/chosen.mp3"},
        {wxID_OK, 0, "next.take", other + "/next.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = dlg.m_state.m_szPath;
        const std::string slash = before.substr(0, before.rfind('/'));
        const std::string stem = before.substr(before.rfind('/') + 1);
        wxTEST_DIALOG(
            Click(dlg.FindWindow(IDC_SET_PATH)), ExpectDialog<wxFileDialog>([&](wxFileDialog* fd) {
                EXPECT_EQ(fd->GetFilename().utf8_string(), stem.substr(0, stem.rfind('.')));
                EXPECT_EQ(fd->GetDirectory().utf8_string(), slash);
                EXPECT_EQ(fd->GetWildcard(),
                          "Wav file (*.wav)|*.wav|MP3 (*.mp3)|*.mp3|FLAC file (*.flac)|*.flac");
                EXPECT_TRUE(fd->HasFlag(wxFD_SAVE));
                EXPECT_TRUE(fd->HasFlag(wxFD_OVERWRITE_PROMPT));
                EXPECT_EQ(fd->GetFilterIndex(), 0);
                fd->SetDirectory(wxString::FromUTF8(other));
                fd->SetFilename(c.name);
                fd->SetFilterIndex(c.filter);
                return c.answer;
            }));
        EXPECT_STREQ(dlg.m_state.m_szPath, c.path.c_str());
        if (c.answer == wxID_OK) {
            EXPECT_EQ(dlg.m_editPath->GetValue().utf8_string(), c.path);
        }
        EXPECT_EQ(dlg.m_state.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatWav]);
    }
    dlg.Close();
}

TEST_F(WindowRecordingTest, ConfigurationIsRefusedWhileRecording) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    Type(dlg, File("busy"));
    Click(dlg.m_btnRecord);
    ASSERT_EQ(dlg.m_state.m_bRecording, 1);
    const int opens = m_driver.OpenCount();
    {
        CTestModalHook hook(__FILE__, __LINE__, "refused");  // no dialog may appear
        wxCommandEvent menu(wxEVT_MENU, ID_CONFIGURATION);
        dlg.GetEventHandler()->ProcessEvent(menu);
    }
    EXPECT_EQ(m_driver.OpenCount(), opens);
    ExpectRecording(dlg, File("busy.wav"));
    qh::test::Pump(300);
    dlg.Close();
    EXPECT_GT(FileSize(File("busy.wav")), 44) << "closing finished the recording";
}

TEST_F(WindowRecordingTest, SettingsAreLoadedAtStartAndWrittenAtClose) {
    const std::string ini = File("quaverhound.ini");
    std::ofstream(ini) << "; mine\n[General]\nFile name=" << File("stored.mp3")
                       << "\nMP3=1\nMP3 bit rate=256\n[Calibrate]\nLeft=0.250000\n";
    CProfileStore store(ini);
    {
        CRecorderDlg dlg(m_driver, Services(&store));
        Open(dlg);
        EXPECT_EQ(dlg.m_editPath->GetValue().utf8_string(), File("stored.mp3"));
        EXPECT_TRUE(dlg.m_formatRadios[qh::kFormatMp3]->GetValue());
        EXPECT_EQ(dlg.m_state.m_nMp3Bitrate, 256);
        Type(dlg, File("new"));
        Click(dlg.m_formatRadios[qh::kFormatWav]);
        dlg.Close();
    }
    const std::string text = ReadText(ini);
    const std::string keys[] = {"Device Id=0",   "File name=" + File("new.wav"),
                                "MP3=0",         "MP3 bit rate=256",
                                "Left=0.250000", "Right=0.000000",
                                "; mine"};
    for (const std::string& key : keys)
        EXPECT_NE(text.find(key), std::string::npos) << key << " in\n" << text;
}

// File names are bytes: a path from the settings file reaches the file system and the settings
// file again byte for byte, shown as well as it can be; an edit keeps the bytes it leaves alone.
TEST_F(WindowRecordingTest, PathBytesReachTheFileAndTheSettingsUnchanged) {
    const struct {
        const char* what;
        const char* folder;
        const char* shownUtf8;  // the folder as the edit and the status show it
    } cases[] = {
        {"ASCII", "plain", "plain"},
        {"UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"Latin-1", "r\351c", "r\303\251c"},
        {"UTF-8 and Latin-1", "\xc3\xa9t\xe9", "\xc3\xa9t\xc3\xa9"},
        {"equals sign", "a=b", "a=b"},
    };
    const std::string ini = File("quaverhound.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = File(c.folder);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string path = folder + "/take.wav";
        std::ofstream(ini, std::ios::trunc) << "[General]\nFile name=" << path << "\n";
        CProfileStore store(ini);
        const wxString shown = wxString::FromUTF8(File(c.shownUtf8) + "/take.wav");
        {
            CRecorderDlg dlg(m_driver, Services(&store));
            Open(dlg);
            EXPECT_EQ(dlg.m_editPath->GetValue(), shown);
            Click(dlg.m_btnRecord);
            ASSERT_EQ(dlg.m_state.m_bRecording, 1);
            EXPECT_EQ(BeforeTimeLeft(WithWholePath(Text(dlg.m_staticStatus), "Writing to ",
                                                   shown.utf8_string())),
                      ("Writing to " + shown).utf8_string());
            qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten >= 4096; });
            Click(dlg.m_btnRecord);
            EXPECT_GT(FinishedWavFrames(path), 0);
            dlg.Close();
        }
        EXPECT_NE(ReadText(ini).find("File name=" + path + "\n"), std::string::npos)
            << ReadText(ini);

        // The user edits the name only: the folder keeps its bytes, the typed part is UTF-8.
        {
            CRecorderDlg dlg(m_driver, Services(&store));
            Open(dlg);
            wxString edited = dlg.m_editPath->GetValue();
            edited.Replace("take.wav", wxString::FromUTF8("pris\xc3\xa9.wav"));
            dlg.m_editPath->SetValue(edited);
            Click(dlg.m_btnRecord);
            ASSERT_EQ(dlg.m_state.m_bRecording, 1);
            EXPECT_STREQ(dlg.m_state.m_szPath, (folder + "/pris\xc3\xa9.wav").c_str());
            qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten >= 4096; });
            Click(dlg.m_btnRecord);
            dlg.Close();
        }
        EXPECT_GT(FinishedWavFrames(folder + "/pris\xc3\xa9.wav"), 0);
        EXPECT_NE(ReadText(ini).find("File name=" + folder + "/pris\xc3\xa9.wav\n"),
                  std::string::npos);
    }
}

// "Set" hands the dialog the exact folder and takes back the exact bytes chosen.
TEST_F(WindowRecordingTest, SetKeepsTheBytesOfThePath) {
    const std::string folder = File("r\351c");
    const std::string other = File("autre \xe9t\xe9");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    strcpy(dlg.m_state.m_szPath, (folder + "/take.wav").c_str());
    wxTEST_DIALOG(Click(dlg.FindWindow(IDC_SET_PATH)),
                  ExpectDialog<wxFileDialog>([&](wxFileDialog* fd) {
                      EXPECT_EQ(qh::ui::PathBytes(fd->GetDirectory()), folder);
                      EXPECT_EQ(qh::ui::PathBytes(fd->GetFilename()), "take");
                      fd->SetDirectory(qh::ui::PathText(other));
                      fd->SetFilename(qh::ui::PathText("d\xe9j\xe0"));
                      return wxID_OK;
                  }));
    EXPECT_STREQ(dlg.m_state.m_szPath, (other + "/d\xe9j\xe0.wav").c_str());
    EXPECT_EQ(dlg.m_editPath->GetValue(),  // ".../autre été/déjà.wav"
              wxString::FromUTF8(File("autre \xc3\xa9t\xc3\xa9/d\xc3\xa9j\xc3\xa0.wav")));
    Click(dlg.m_btnRecord);
    ASSERT_EQ(dlg.m_state.m_bRecording, 1);
    qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten >= 4096; });
    Click(dlg.m_btnRecord);
    EXPECT_GT(FinishedWavFrames(other + "/d\xe9j\xe0.wav"), 0);
    dlg.Close();
}

// A line break cannot live in the settings file: such a name is refused with a message, before
// anything is recorded or changed.
TEST_F(WindowRecordingTest, PathWithALineBreakIsRefused) {
    constexpr char kLineBreak[] =
        "The path holds a line break, which the settings cannot keep. Choose another name.";
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    strcpy(dlg.m_state.m_szPath, File("before.wav").c_str());
    auto refusal = [&] {
        return ExpectDialog<CMessageBox>([&](CMessageBox* box) {
            EXPECT_EQ(box->GetMessage(), kLineBreak);
            return wxID_OK;
        });
    };
    auto expectUnchanged = [&] {
        ExpectIdle(dlg);
        EXPECT_STREQ(dlg.m_state.m_szPath, File("before.wav").c_str());
    };
    Type(dlg, File("two\nlines"));  // pasted: the entry keeps the line break
    ASSERT_NE(dlg.m_editPath->GetValue().Find('\n'), wxNOT_FOUND);
    wxTEST_DIALOG(Click(dlg.m_btnRecord), refusal());
    expectUnchanged();
    wxTEST_DIALOG(Click(dlg.m_formatRadios[qh::kFormatWav]), refusal());
    expectUnchanged();
    wxTEST_DIALOG(Click(dlg.FindWindow(IDC_SET_PATH)),
                  ExpectDialog<wxFileDialog>([&](wxFileDialog* fd) {
                      fd->SetDirectory(wxString::FromUTF8(m_dir));
                      fd->SetFilename("two\nlines");
                      return wxID_OK;
                  }),
                  refusal());
    expectUnchanged();
    EXPECT_FALSE(std::filesystem::exists(File("two\nlines.wav")));
    dlg.Close();
}

// Settings that cannot be saved are told once, not at every save.
TEST_F(WindowRecordingTest, AFailedSaveIsToldOnce) {
    std::ofstream(File("plain")) << "x";
    CProfileStore store(File("plain/quaverhound.ini"));
    CRecorderDlg dlg(m_driver, Services(&store));
    Open(dlg);
    wxTEST_DIALOG(
        {
            wxCommandEvent menu(wxEVT_MENU, ID_CONFIGURATION);
            dlg.GetEventHandler()->ProcessEvent(menu);
        },
        ExpectDialog<CConfigDlg>([](CConfigDlg*) { return wxID_CANCEL; }),
        ExpectDialog<CMessageBox>([&](CMessageBox* box) {
            EXPECT_EQ(box->GetMessage(), "Unable to save the settings to " +
                                             File("plain/quaverhound.ini") +
                                             ": Not a directory. They hold for this run only.");
            EXPECT_EQ(box->GetMessageStyle(), wxOK | wxICON_WARNING);
            return wxID_OK;
        }));
    dlg.Close();  // saves again, silently: the guard fails the test on any dialog
}

// What the program refuses to use from the settings file is not replaced by a default at close.
TEST_F(WindowRecordingTest, RefusedSettingsStayInTheFile) {
    const std::string ini = File("quaverhound.ini");
    const std::string longPath = "/" + std::string(1099, 'p') + ".wav";
    std::ofstream(ini) << "[General]\nFile name=" << longPath << "\n[Calibrate]\nLeft=2\n";
    CProfileStore store(ini);
    {
        CRecorderDlg dlg(m_driver, Services(&store));
        Open(dlg);
        EXPECT_EQ(dlg.m_state.m_fDcOffset[0], 0.0f);
        EXPECT_NE(std::string(dlg.m_state.m_szPath), longPath);
        dlg.Close();
    }
    const std::string text = ReadText(ini);
    EXPECT_NE(text.find("File name=" + longPath + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Left=2\n"), std::string::npos) << text;
}

enum class CoreStop { WriteFailure, DeviceLost, DeviceLostWhileIdle };

struct CoreStopCase {
    const char* what;
    CoreStop how;
    const char* said;
};

TEST_F(WindowRecordingTest, WhatTheCoreEndsReachesTheWindow) {
    const CoreStopCase cases[] = {
        {"write failure", CoreStop::WriteFailure, "Unable to write to "},
        {"device lost", CoreStop::DeviceLost,
         "The capture device was lost. The recording was stopped;"},
        {"device lost while idle", CoreStop::DeviceLostWhileIdle,
         "The capture device was lost. Choose an input in Configuration to carry on."},
    };
    for (const CoreStopCase& c : cases) {
        SCOPED_TRACE(c.what);
        const bool fullDisk = c.how == CoreStop::WriteFailure;
        m_driver.Device(0).pacing =
            fullDisk ? qh::SimPacing::AsFastAsPossible : qh::SimPacing::RealTime;
        CRecorderDlg dlg(m_driver, Services());
        Open(dlg);
        std::string path = File("take.wav");
        if (fullDisk) {
            path = File("full.mp3");
            ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
            Click(dlg.m_formatRadios[qh::kFormatMp3]);
            ASSERT_EQ(dlg.m_state.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatMp3]);
        }
        Type(dlg, path);
        if (fullDisk) {
            wxTEST_DIALOG(Click(dlg.m_btnRecord), ExpectDialog<CMessageBox>([](CMessageBox*) {
                              return wxID_YES;  // the link to the full disk exists
                          }));
            ASSERT_EQ(dlg.m_state.m_bRecording, 1);
        } else {
            if (c.how == CoreStop::DeviceLost) {
                Click(dlg.m_btnRecord);
                ASSERT_EQ(dlg.m_state.m_bRecording, 1);
            }
            qh::test::Pump(300);
            m_driver.OpenStream()->LoseDevice();
        }
        std::string shown;
        wxTEST_DIALOG(qh::test::Pump(5000, [&] { return !shown.empty(); }),
                      ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                          shown = box->GetMessage().utf8_string();
                          return wxID_OK;
                      }));
        EXPECT_NE(shown.find(c.said), std::string::npos) << shown;
        if (c.how != CoreStop::DeviceLostWhileIdle) {
            EXPECT_NE(shown.find(path), std::string::npos) << "names the file: " << shown;
        }
        // The status line holds the same notice, wrapped onto its two rows.
        std::string status = Text(dlg.m_staticStatus);
        std::replace(status.begin(), status.end(), '\n', ' ');
        EXPECT_EQ(status, shown);
        ExpectIdle(dlg);
        EXPECT_EQ(dlg.m_state.m_nFramesWritten, 0);
        if (c.how != CoreStop::DeviceLostWhileIdle) {
            EXPECT_NE(shown.find(Text(dlg.m_staticDuration) + " were saved"), std::string::npos)
                << "the duration shows what was saved: " << Text(dlg.m_staticDuration);
        }
        {
            CTestModalHook hook(__FILE__, __LINE__, "one notice");  // no second message box
            qh::test::Pump(200);
        }
        dlg.Close();
        if (c.how == CoreStop::DeviceLost) {
            EXPECT_GT(FileSize(path), 44 + 2048 * 4);
        }
    }
}

TEST_F(WindowRecordingTest, FramesLostToOverrunsAreShown) {
    m_driver.Device(0).lostFramesReported = 4096;
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    qh::test::Pump(10000, [&] { return Text(dlg.m_staticStatus) != "Ready"; });
    EXPECT_EQ(Text(dlg.m_staticStatus), "4096 frames lost");
    // A recording counts only what it loses itself.
    Type(dlg, File("clean"));
    Click(dlg.m_btnRecord);
    qh::test::Pump(300);
    const std::string clean = File("clean.wav");
    EXPECT_EQ(BeforeTimeLeft(WithWholePath(Text(dlg.m_staticStatus), "Writing to ", clean)),
              "Writing to " + clean);

    // "Set" chooses the next path meanwhile; losses still name the file being written.
    wxTEST_DIALOG(Click(dlg.FindWindow(IDC_SET_PATH)),
                  ExpectDialog<wxFileDialog>([&](wxFileDialog* fd) {
                      fd->SetDirectory(wxString::FromUTF8(m_dir));
                      fd->SetFilename("next");
                      return wxID_OK;
                  }));
    EXPECT_STREQ(dlg.m_state.m_szPath, File("next.wav").c_str());
    m_driver.OpenStream()->SetLostFrames(4096 + 1000);
    // Seen at the display's next frame, which a loaded machine may hold up for a while.
    qh::test::Pump(5000,
                   [&] { return Text(dlg.m_staticStatus).find("lost") != std::string::npos; });
    EXPECT_EQ(BeforeTimeLeft(WithWholePath(Text(dlg.m_staticStatus), "Writing to ", clean)),
              "Writing to " + clean + " (1000 frames lost)");
    // They are silence of their length in the file, and the stop says so.
    std::string told;
    wxTEST_DIALOG(Click(dlg.m_btnRecord), ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                      told = box->GetMessage().utf8_string();
                      return wxID_OK;
                  }));
    EXPECT_EQ(told.rfind("23 ms of sound could not be recorded (the disk or the input fell "
                         "behind) and is silence in the file, which keeps the time recorded: at "
                         "00:00:0",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find(" for 23 ms."), std::string::npos) << told;
    EXPECT_EQ(Text(dlg.m_staticStatus).rfind("Ready: 23 ms of silence filled in at 00:00:0", 0),
              0u)
        << Text(dlg.m_staticStatus);
    EXPECT_GT(FinishedWavFrames(File("clean.wav")), 1000);
    dlg.Close();
}

// While recording, the status line shows the time left on the disk beside the path: on a
// 6 MiB tmpfs about 35 s of WAV, which it warns of; on the test's own large disk, hours without
// a warning. The path part and the stopped state are as without it.
TEST_F(WindowRecordingTest, TimeLeftOnTheDiskIsShownAndWarnedWhenShort) {
    const std::string small = File("small");
    ASSERT_TRUE(std::filesystem::create_directory(small));
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=6m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        std::string dir;
        ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
    } unmount{small};
    const auto endsWith = [](const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    const std::string dash = " \u2014 ";
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    for (const bool onSmall : {true, false}) {
        const std::string path = onSmall ? small + "/take.wav" : File("big.wav");
        Type(dlg, path);
        Click(dlg.m_btnRecord);
        ASSERT_EQ(dlg.m_state.m_bRecording, 1);
        const std::string writing = "Writing to " + path;
        qh::test::Pump(1500);  // measured again meanwhile
        const std::string status = WithWholePath(Text(dlg.m_staticStatus), "Writing to ", path);
        if (onSmall) {
            const std::string prefix = writing + dash + "only ";
            ASSERT_EQ(status.compare(0, prefix.size(), prefix), 0) << status;
            EXPECT_TRUE(endsWith(status, " s left on the disk!")) << status;
            EXPECT_NEAR(std::stoi(status.substr(prefix.size())), 35, 3) << status;
        } else {
            ASSERT_EQ(status.compare(0, writing.size() + dash.size(), writing + dash), 0) << status;
            EXPECT_EQ(status.find("only"), std::string::npos) << status;
            EXPECT_TRUE(endsWith(status, " left")) << status;
        }
        Click(dlg.m_btnRecord);
        ExpectIdle(dlg);
        EXPECT_EQ(Text(dlg.m_staticStatus), "Ready");
        EXPECT_GT(FinishedWavFrames(path), 0);
    }
    dlg.Close();
}

// The loss of the device ends the recording and closes capture; Configuration, answered with
// OK, opens it again, and the next recording is whole.
TEST_F(WindowRecordingTest, AfterTheDeviceIsLostConfigurationOpensCaptureAgain) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    Type(dlg, File("lost"));
    Click(dlg.m_btnRecord);
    ASSERT_EQ(dlg.m_state.m_bRecording, 1);
    qh::test::Pump(300);
    qh::CSimulatedStream* lost = m_driver.OpenStream();
    ASSERT_NE(lost, nullptr);
    lost->LoseDevice();
    std::string shown;
    wxTEST_DIALOG(qh::test::Pump(5000, [&] { return !shown.empty(); }),
                  ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                      shown = box->GetMessage().utf8_string();
                      return wxID_OK;
                  }));
    EXPECT_NE(shown.find("The capture device was lost."), std::string::npos) << shown;
    ExpectIdle(dlg);
    EXPECT_GT(FinishedWavFrames(File("lost.wav")), 2048);

    // Until an input is chosen again there is nothing to record.
    Type(dlg, File("between"));
    wxTEST_DIALOG(Click(dlg.m_btnRecord), ExpectDialog<CMessageBox>([](CMessageBox* box) {
                      EXPECT_EQ(box->GetMessage(), kNoInput);
                      return wxID_OK;
                  }));
    ExpectIdle(dlg);
    EXPECT_FALSE(std::filesystem::exists(File("between.wav")));

    const int opens = m_driver.OpenCount();
    bool listed = false;
    wxTEST_DIALOG(
        {
            wxCommandEvent menu(wxEVT_MENU, ID_CONFIGURATION);
            dlg.GetEventHandler()->ProcessEvent(menu);
        },
        ExpectDialog<CConfigDlg>([&](CConfigDlg* config) {
            listed = config->m_nCount == 1;
            return wxID_OK;
        }));
    EXPECT_TRUE(listed) << "the device is offered again";
    EXPECT_EQ(m_driver.OpenCount(), opens + 1) << "capture opened again";
    ASSERT_NE(m_driver.OpenStream(), nullptr);

    Type(dlg, File("again"));
    Click(dlg.m_btnRecord);
    ExpectRecording(dlg, File("again.wav"));
    qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten >= 44100 / 2; });
    EXPECT_GE(dlg.m_state.m_nFramesWritten, 44100 / 2) << "the reopened device delivers";
    Click(dlg.m_btnRecord);
    ExpectIdle(dlg);
    EXPECT_EQ(Text(dlg.m_staticStatus), "Ready");
    EXPECT_GE(FinishedWavFrames(File("again.wav")), 44100 / 2);
    {
        CTestModalHook hook(__FILE__, __LINE__, "no late notice");
        qh::test::Pump(200);
    }
    dlg.Close();
}

// "Also record" among inputs that have only their device names (as the system's wave-in
// devices): kept by the name; named in the settings but not there, the status line says the
// first is recorded alone. Gone mid-take, the message and the status line name it, the take goes
// on and the file holds its time.
TEST_F(WindowRecordingTest, ASecondInputGoneIsToldAndTheTakeGoesOn) {
    std::vector<qh::SimDeviceConfig> devices(3);
    const char* names[] = {"Sound Mapper", "Headset", "Stereo Mix"};
    for (int i = 0; i < 3; ++i) {
        devices[i].name = names[i];
        devices[i].signal = qh::SimSignal::Sine;
        devices[i].pacing = qh::SimPacing::RealTime;
    }
    devices[2].frequency = 3000.0;
    qh::CSimulatedWaveInDriver driver(devices);
    const std::string ini = File("quaverhound.ini");
    std::ofstream(ini) << "[General]\nSecond device name=Line In\n";
    CProfileStore store(ini);
    auto status = [](CRecorderDlg& dlg) {
        std::string text = Text(dlg.m_staticStatus);
        std::replace(text.begin(), text.end(), '\n', ' ');  // the notice is wrapped
        return text;
    };
    {
        CRecorderDlg dlg(driver, Services(&store));
        Open(dlg);
        EXPECT_EQ(status(dlg), std::string("Line In") + qh::test::told::kSecondNotThere);

        bool offered = false;
        wxTEST_DIALOG(
            {
                wxCommandEvent menu(wxEVT_MENU, ID_CONFIGURATION);
                dlg.GetEventHandler()->ProcessEvent(menu);
            },
            ExpectDialog<CConfigDlg>([&](CConfigDlg* config) {
                offered = config->m_choiceSecond->IsEnabled();
                config->m_nSecondSelection = 2;
                config->m_bSideBySide = true;
                return wxID_OK;
            }));
        EXPECT_TRUE(offered);
        EXPECT_STREQ(dlg.m_state.m_szSecondDeviceName, "Stereo Mix");

        Type(dlg, File("call"));
        Click(dlg.m_btnRecord);
        ExpectRecording(dlg, File("call.wav"));
        qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten >= 44100; });
        // The pair opens the first input, then the second: the one opened last.
        qh::CSimulatedStream* second = driver.OpenStream();
        ASSERT_NE(second, nullptr);
        const std::int64_t atLoss = dlg.m_state.m_nFramesWritten;
        second->LoseDevice();
        std::string shown;
        wxTEST_DIALOG(qh::test::Pump(5000, [&] { return !shown.empty(); }),
                      ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                          shown = box->GetMessage().utf8_string();
                          return wxID_OK;
                      }));
        EXPECT_EQ(shown, std::string("Stereo Mix") + qh::test::told::kSecondGoneWhileRecording);
        EXPECT_EQ(dlg.m_state.m_bRecording, 1) << "the take goes on";
        // The status line shows the notice, and once it is next brought up to date, the
        // writing status naming the gone input after it.
        const std::string notice = std::string("Stereo Mix") + qh::test::told::kSecondGoneWhileRecording;
        const std::string gone = std::string(" \u2014 Stereo Mix") + qh::test::told::kSecondGoneStatus;
        auto namesGone = [&] {
            const std::string s = status(dlg);
            return s == notice || (s.rfind("Writing to ", 0) == 0 && s.size() >= gone.size() &&
                                   s.compare(s.size() - gone.size(), gone.size(), gone) == 0);
        };
        EXPECT_TRUE(namesGone()) << status(dlg);
        qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten >= atLoss + 44100; });
        EXPECT_TRUE(namesGone()) << status(dlg);
        const std::int64_t written = dlg.m_state.m_nFramesWritten;
        EXPECT_GE(written, atLoss + 44100) << "the first input goes on";
        Click(dlg.m_btnRecord);
        ExpectIdle(dlg);
        EXPECT_GE(FinishedWavFrames(File("call.wav")), written);
        {
            CTestModalHook hook(__FILE__, __LINE__, "no late notice");
            qh::test::Pump(200);
        }
        dlg.Close();
    }
    EXPECT_NE(ReadText(ini).find("Second device name=Stereo Mix"), std::string::npos)
        << ReadText(ini);
}

// A disk that fills mid-recording: the recording stops with a finished file holding what fitted,
// the message box and the status line say so and name the file, and the next recording, on a
// disk with room, is whole.
TEST_F(WindowRecordingTest, ADiskFillingUpStopsTheRecordingFinishedAndTellsTheUser) {
    const std::string small = File("small");
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "mount -t tmpfs refused: " << std::strerror(errno);
    struct Unmount {
        std::string dir;
        ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
    } unmount{small};

    m_driver.Device(0).pacing = qh::SimPacing::AsFastAsPossible;
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    const std::string path = small + "/full.wav";
    Type(dlg, path);
    Click(dlg.m_btnRecord);
    std::string shown;
    wxTEST_DIALOG(qh::test::Pump(5000, [&] { return !shown.empty(); }),
                  ExpectDialog<CMessageBox>([&](CMessageBox* box) {
                      shown = box->GetMessage().utf8_string();
                      return wxID_OK;
                  }));
    for (const std::string& part :
         {"Unable to write to " + path, std::string("No space left on device"),
          std::string("The recording was stopped"), std::string("were saved")})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in: " << shown;
    std::string status = Text(dlg.m_staticStatus);
    std::replace(status.begin(), status.end(), '\n', ' ');
    EXPECT_EQ(status, shown);
    ExpectIdle(dlg);

    // Finished: the header holds the frames that reached the disk, most of its 256 KiB.
    const long frames = FinishedWavFrames(path);
    EXPECT_GT(frames, 4 * 2048);
    EXPECT_LE(44 + 4 * frames, 256 * 1024);

    Type(dlg, File("roomy"));
    Click(dlg.m_btnRecord);
    ExpectRecording(dlg, File("roomy.wav"));
    qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten >= 44100; });
    Click(dlg.m_btnRecord);
    ExpectIdle(dlg);
    EXPECT_GE(FinishedWavFrames(File("roomy.wav")), 44100);
    {
        CTestModalHook hook(__FILE__, __LINE__, "one notice");
        qh::test::Pump(200);
    }
    dlg.Close();
}

}  // namespace

namespace {

// Unmapped by someone else (a desktop minimising it, as xdotool does), the window stops its
// display; mapped again, it shows the present at once and keeps recording throughout.
TEST_F(WindowRecordingTest, AWindowNobodySeesDrawsNothingAndCatchesUpWhenShown) {
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    Type(dlg, File("unseen"));
    Click(dlg.m_btnRecord);
    ASSERT_EQ(dlg.m_state.m_bRecording, 1);
    qh::test::Pump(300);
    EXPECT_FALSE(dlg.Display().IsHidden());
    qh::test::UnmapFromOutside(&dlg);
    qh::test::Pump(10000, [&] { return dlg.Display().IsHidden(); });
    EXPECT_TRUE(dlg.Display().IsHidden());
    qh::test::Pump(100);  // frames of the pass in progress
    const std::string before = Text(dlg.m_staticDuration);
    const std::int64_t framesBefore = dlg.m_state.m_nFramesWritten;
    qh::test::Pump(400);
    EXPECT_EQ(Text(dlg.m_staticDuration), before) << "nothing drawn while hidden";
    // The writer takes about a second of blocks at a time.
    qh::test::Pump(5000, [&] { return dlg.m_state.m_nFramesWritten > framesBefore; });
    EXPECT_EQ(Text(dlg.m_staticDuration), before) << "nothing drawn while hidden";
    EXPECT_GT(dlg.m_state.m_nFramesWritten, framesBefore) << "the recording goes on";

    qh::test::MapFromOutside(&dlg);
    qh::test::Pump(10000, [&] { return !dlg.Display().IsHidden(); });
    EXPECT_FALSE(dlg.Display().IsHidden());
    qh::test::Pump(10000, [&] { return Text(dlg.m_staticDuration) != before; });
    EXPECT_GT(Text(dlg.m_staticDuration), before) << "the time shown catches up";
    Click(dlg.m_btnRecord);
    dlg.Close();
}

}  // namespace

namespace {

// A hands-free recording in the window: armed, the status says what it waits for (sound
// above the level, or the start time with the time to go) and the room on the disk, no file
// is written and Enter disarms; a take by hand with new files shows its number and file.
TEST_F(WindowRecordingTest, HandsFreeStatusTellsWhatItWaitsForAndTheTake) {
    m_driver.Device(0).signal = qh::SimSignal::Silence;
    CRecorderDlg dlg(m_driver, Services());
    Open(dlg);
    const std::string take = File("hands");
    Type(dlg, take);
    const std::time_t inTwoHours = std::time(nullptr) + 2 * 3600 + 90;
    std::tm local{};
    localtime_r(&inTwoHours, &local);
    char startAt[16];
    std::snprintf(startAt, sizeof(startAt), "%02d:%02d", local.tm_hour, local.tm_min);
    struct Case {
        const char* name;
        bool sound;
        int startMinute;
        std::string status;
    } cases[] = {
        {"on sound", true, qh::takes::kNoStartTime,
         "Waiting for sound above \u221230 dB \u2014 room for "},
        {"at a time", false, local.tm_hour * 60 + local.tm_min,
         std::string("Starts at ") + startAt + ", in 2 h "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.m_state.m_takeSettings = qh::takes::STakeSettings{};
        dlg.m_state.m_takeSettings.bStartOnSound = c.sound;
        dlg.m_state.m_takeSettings.nStartAtMinute = c.startMinute;
        PressEnter(dlg.m_editPath);
        EXPECT_EQ(dlg.m_state.m_bRecording, 1);
        EXPECT_TRUE(dlg.m_state.Armed());
        EXPECT_EQ(Text(dlg.m_btnRecord), "Stop");
        qh::test::Pump(10000, [&] { return Text(dlg.m_staticStatus).rfind(c.status, 0) == 0; });
        EXPECT_EQ(Text(dlg.m_staticStatus).rfind(c.status, 0), 0u) << Text(dlg.m_staticStatus);
        qh::test::Pump(300);
        EXPECT_FALSE(std::filesystem::exists(take + ".wav")) << "a file while armed";
        PressEnter(dlg.m_editPath);
        ExpectIdle(dlg);
        EXPECT_EQ(Text(dlg.m_staticStatus), "Ready");
    }

    dlg.m_state.m_takeSettings = qh::takes::STakeSettings{};
    dlg.m_state.m_takeSettings.nSplitMinutes = 1;
    PressEnter(dlg.m_editPath);
    qh::test::Pump(10000, [&] { return Text(dlg.m_staticStatus).rfind("Take 1: hands.wav", 0) == 0; });
    EXPECT_EQ(Text(dlg.m_staticStatus).rfind("Take 1: hands.wav", 0), 0u) << Text(dlg.m_staticStatus);
    EXPECT_FALSE(dlg.m_state.Armed());
    PressEnter(dlg.m_editPath);
    ExpectIdle(dlg);
    EXPECT_TRUE(std::filesystem::exists(take + ".wav"));
    dlg.Close();
}

}  // namespace
