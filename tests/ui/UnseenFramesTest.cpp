// The live frames on the real main window, read back through the display server: they reach the
// screen while the UI thread does not run, a window nobody sees composes none, and brought back
// it shows a new frame at once without a burst of catch-up frames, while the recording made
// meanwhile is whole. X: the window unmapped by another client (a desktop's minimise);
// Wayland: moved to another workspace, where the compositor sends it no frame callbacks.
#include <unistd.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "tests/support/TestDisplay.h"
#include "tests/ui/RealInput.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/DisplayView.h"
#include "ui/RecordMark.h"
#include "ui/RecorderDlg.h"

using qh::CRecorderDlg;

namespace {

using qh::test::Picture;
using qh::test::ScreenRect;
using qh::test::TestDisplay;
using qh::test::TestWindow;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int kSourceFrames = 2 * kRate;  // looped

// Stereo noise: every block's spectrum differs from the last, so each frame's picture does,
// and every stretch of the recording is found exactly once in the loop.
std::vector<std::int16_t> Noise() {
    std::mt19937 gen(27);
    std::uniform_int_distribution<int> d(-12000, 12000);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(kSourceFrames) * 2);
    for (std::int16_t& s : pcm)
        s = static_cast<std::int16_t>(d(gen));
    return pcm;
}

void Put32(std::ofstream& f, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void WriteWav(const std::string& path, const std::vector<std::int16_t>& pcm) {
    std::ofstream f(path, std::ios::binary);
    const std::uint32_t bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    f.write("RIFF", 4);
    Put32(f, 36 + bytes);
    f.write("WAVEfmt ", 8);
    Put32(f, 16);
    Put32(f, 1 | (2u << 16));  // PCM, 2 channels
    Put32(f, kRate);
    Put32(f, kRate * 4);
    Put32(f, 4 | (16u << 16));  // block align 4, 16 bits
    f.write("data", 4);
    Put32(f, bytes);
    f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(bytes));
}

// The 16-bit samples of a WAV file's data chunk, or empty.
std::vector<std::int16_t> ReadPcm(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (std::size_t at = 12; at + 8 <= all.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, all.data() + at + 4, 4);
        if (std::memcmp(all.data() + at, "data", 4) == 0) {
            const std::size_t bytes = std::min<std::size_t>(size, all.size() - at - 8);
            std::vector<std::int16_t> pcm(bytes / 2);
            std::memcpy(pcm.data(), all.data() + at + 8, pcm.size() * 2);
            return pcm;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

class UnseenFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_TOOLKIT();
        QH_REQUIRE_DISPLAY_TOOLS();
        char tmpl[] = "/tmp/qh-ui-unseen.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_source = Noise();
        WriteWav(m_dir + "/noise.wav", m_source);
        qh::SimDeviceConfig device;
        device.signal = qh::SimSignal::WavFile;
        device.wavPath = m_dir + "/noise.wav";
        device.loopWav = true;
        device.pacing = qh::SimPacing::RealTime;
        m_driver = std::make_unique<qh::CSimulatedWaveInDriver>(
            std::vector<qh::SimDeviceConfig>{device});
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }

    // Shows the window and waits until the display thread puts the frames itself.
    bool Open(CRecorderDlg& dlg) {
        dlg.Show();
        dlg.Raise();
        qh::test::Pump(5000, [&] { return dlg.IsShownOnScreen(); });
        qh::test::Pump(15000, [&] { return dlg.Presenter().Adopted(); });
        return dlg.Presenter().Adopted() && !qh::test::OnScreen(&dlg).id.empty();
    }

    // The spectrum view as the screen shows it; false when it cannot be read.
    static bool GrabSpectrum(CRecorderDlg& dlg, Picture* pic) {
        return GrabView(dlg, dlg.SpectrumView(), pic);
    }
    // A view of the window as the screen shows it.
    static bool GrabView(CRecorderDlg& dlg, wxWindow* view, Picture* pic) {
        const TestWindow w = qh::test::OnScreen(&dlg);
        if (w.id.empty())
            return false;
        const int scale = std::max(1, w.place.width / std::max(1, dlg.GetSize().x));
        const wxPoint at = view->GetScreenPosition() - dlg.ClientToScreen(wxPoint(0, 0));
        const wxSize size = view->GetSize();
        const ScreenRect area{w.place.x + at.x * scale, w.place.y + at.y * scale,
                              size.x * scale, size.y * scale};
        return TestDisplay().Grab(area, pic) && pic->width == area.width &&
               pic->height == area.height;
    }

    // Keeps the UI thread away from the toolkit (no events, no idle work) until the display
    // thread has composed n more frames, or 20 s pass; true when it did.
    static bool SleepThroughFrames(CRecorderDlg& dlg, unsigned n) {
        const unsigned until = dlg.Display().FramesComposed() + n;
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (dlg.Display().FramesComposed() < until && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return dlg.Display().FramesComposed() >= until;
    }

    std::string m_dir;
    std::vector<std::int16_t> m_source;
    std::unique_ptr<qh::CSimulatedWaveInDriver> m_driver;
};

TEST_F(UnseenFramesTest, FramesReachTheScreenWhileTheUiThreadSleeps) {
    CRecorderDlg dlg(*m_driver);
    ASSERT_TRUE(Open(dlg)) << "the views never went straight onto the screen";
    qh::test::Pump(300);
    // Each grab is taken with the UI thread asleep since frames were composed after the last:
    // whatever changed on the screen in between, the display thread put there.
    Picture before;
    ASSERT_TRUE(SleepThroughFrames(dlg, 2));
    ASSERT_TRUE(GrabSpectrum(dlg, &before));
    int changed = 0;
    for (int round = 0; round < 3 && changed == 0; ++round) {
        ASSERT_TRUE(SleepThroughFrames(dlg, 3));
        Picture after;
        ASSERT_TRUE(GrabSpectrum(dlg, &after));
        changed += after.rgb != before.rgb;
    }
    EXPECT_GT(changed, 0) << "the spectrum stood still while the UI thread slept";
    dlg.Close();
    qh::test::Pump(100);
}

TEST_F(UnseenFramesTest, AWindowOutOfSightComposesNothingAndComesBackCurrent) {
    CRecorderDlg dlg(*m_driver);
    ASSERT_TRUE(Open(dlg));
    const std::string take = m_dir + "/unseen";
    dlg.m_editPath->SetValue(wxString::FromUTF8(take));
    dlg.OnRecord();
    ASSERT_EQ(dlg.m_state.m_bRecording, 1);
    qh::test::Pump(500);

    Picture shown;
    ASSERT_TRUE(GrabSpectrum(dlg, &shown));
    const TestWindow w = qh::test::OnScreen(&dlg);
    ASSERT_TRUE(TestDisplay().PutAway(w));
    // Composing stops: the count stands still for 1.5 s (waited for, up to 30 s). The display
    // thread gets only what a loaded machine leaves over, and it may compose a few frames
    // after the window went until the compositor's silence is due.
    unsigned still = dlg.Display().FramesComposed();
    auto stillSince = Clock::now();
    qh::test::Pump(30000, [&] {
        const unsigned n = dlg.Display().FramesComposed();
        if (n != still) {
            still = n;
            stillSince = Clock::now();
        }
        return Clock::now() - stillSince > std::chrono::milliseconds(1500);
    });
    // Out of sight for two seconds more, of the recording's time: nothing is composed at all.
    const std::int64_t writtenAway = dlg.m_state.m_nFramesWritten;
    qh::test::Pump(20000, [&] { return dlg.m_state.m_nFramesWritten > writtenAway + 2 * kRate; });
    EXPECT_GT(dlg.m_state.m_nFramesWritten, writtenAway + 2 * kRate) << "the recording goes on";
    EXPECT_EQ(dlg.Display().FramesComposed(), still) << "frames composed out of sight";

    // Back: the screen shows a frame of now, not the one it showed when put away, and the
    // frames that come are the display's pace from now, not those it missed.
    ASSERT_TRUE(TestDisplay().BringBack(w));
    const auto back = Clock::now();
    bool fresh = false;
    qh::test::Pump(10000, [&] {
        Picture now;
        fresh = GrabSpectrum(dlg, &now) && now.rgb != shown.rgb &&
                dlg.Display().FramesComposed() > still;
        return fresh;
    });
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - back).count();
    const unsigned since = dlg.Display().FramesComposed() - still;
    EXPECT_TRUE(fresh) << "no new frame on the screen " << ms << " ms after it came back";
    EXPECT_LE(since, static_cast<unsigned>(ms / qh::CDisplayLoop::kPeriodMs) + 3)
        << "frames composed in the " << ms << " ms since it came back";

    dlg.OnRecord();
    ASSERT_EQ(dlg.m_state.m_bRecording, 0);
    qh::test::Pump(5000, [&] { return !dlg.m_state.Finishing(); });
    dlg.Close();
    qh::test::Pump(100);

    // Whole: the take is one unbroken stretch of the looped source, throughout the time away.
    const std::vector<std::int16_t> pcm = ReadPcm(take + ".wav");
    ASSERT_GT(pcm.size(), static_cast<std::size_t>(2 * kRate * 2));
    // The simulated device scales the file's samples to its full scale (32767), and the
    // block processing rounds once more: a sample may be one off, never more.
    const std::size_t n = m_source.size();
    const auto near = [&](std::size_t i, std::size_t at) {
        const long want = std::lround(m_source[(at + i) % n] * (32767.0 / 32768.0));
        return std::abs(want - pcm[i]) <= 1;
    };
    std::size_t offset = n;
    for (std::size_t at = 0; at < n; at += 2) {
        bool same = true;
        for (std::size_t i = 0; i < 64 && same; ++i)
            same = near(i, at);
        if (same) {
            offset = at;
            break;
        }
    }
    ASSERT_LT(offset, n) << "the take's start is not in the source";
    std::size_t firstWrong = pcm.size();
    for (std::size_t i = 0; i < pcm.size() && firstWrong == pcm.size(); ++i)
        if (!near(i, offset))
            firstWrong = i;
    EXPECT_EQ(firstWrong, pcm.size())
        << "the take breaks at frame " << firstWrong / 2 << " of " << pcm.size() / 2;
}

// What the record square shows on the screen.
enum class ESquare { Dark, Lit, Outline, Other, Unread };

const char* Name(ESquare s) {
    static const char* const names[] = {"dark", "lit", "outline", "other", "unread"};
    return names[static_cast<int>(s)];
}

// The record square through the display server: black before a recording; red and black in
// turn while recording, put by the display thread while the UI thread sleeps; a steady outline
// while armed; black at the stop; and each of them again at once after the window was out of
// sight, where only the window's own repaint can bring it back.
TEST_F(UnseenFramesTest, TheRecordSquareOnTheScreen) {
    auto SquareOnScreen = [](CRecorderDlg& dlg) {
        Picture pic;
        if (!GrabView(dlg, dlg.m_pRecordMark, &pic))
            return ESquare::Unread;
        const int side = pic.width;
        auto red = [](const unsigned char* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; };
        auto black = [](const unsigned char* p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; };
        const int all = side * pic.height;
        const int reds = pic.Count(0, 0, side, pic.height, red);
        const int blacks = pic.Count(0, 0, side, pic.height, black);
        if (blacks == all)
            return ESquare::Dark;
        if (reds == all)
            return ESquare::Lit;
        // A rim of a fifth of the side (a pixel of the 7 x 7 square) round a black middle.
        const int rim = std::max(1, side / 5);
        const int inner = (side - 2 * rim) * (pic.height - 2 * rim);
        if (reds == all - inner && blacks == inner &&
            pic.Count(rim, rim, side - rim, pic.height - rim, black) == inner)
            return ESquare::Outline;
        return ESquare::Other;
    };
    CRecorderDlg dlg(*m_driver);
    ASSERT_TRUE(Open(dlg));
    ESquare now = ESquare::Unread;
    auto pumpUntil = [&](ESquare want, int ms) {
        qh::test::Pump(ms, [&] { return (now = SquareOnScreen(dlg)) == want; });
        return now == want;
    };
    // The UI thread asleep (no events, no idle work) until the screen shows each look in turn,
    // or 20 s pass.
    auto sleepUntilSeen = [&](std::vector<ESquare> looks) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        std::size_t next = 0;
        while (next < looks.size() && Clock::now() < end) {
            now = SquareOnScreen(dlg);
            if (now == looks[next])
                ++next;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return next == looks.size();
    };
    // Holds for n frames of the display thread, the UI thread running: nothing puts it anew.
    auto holds = [&](ESquare want, unsigned n) {
        const unsigned until = dlg.Display().FramesComposed() + n;
        bool held = true;
        qh::test::Pump(20000, [&] {
            now = SquareOnScreen(dlg);
            held = held && now == want;
            return !held || dlg.Display().FramesComposed() >= until;
        });
        return held && dlg.Display().FramesComposed() >= until;
    };
    const TestWindow w = qh::test::OnScreen(&dlg);
    auto awayAndBack = [&] {
        return TestDisplay().PutAway(w) && TestDisplay().BringBack(w);
    };

    EXPECT_TRUE(pumpUntil(ESquare::Dark, 10000)) << "before Record: " << Name(now);

    dlg.m_editPath->SetValue(wxString::FromUTF8(m_dir + "/square"));
    dlg.OnRecord();
    ASSERT_EQ(dlg.m_state.m_bRecording, 1);
    EXPECT_TRUE(sleepUntilSeen({ESquare::Lit, ESquare::Dark, ESquare::Lit}))
        << "no blink with the UI thread asleep: " << Name(now);
    ASSERT_TRUE(awayAndBack());
    EXPECT_TRUE(pumpUntil(ESquare::Lit, 10000)) << "after coming back: " << Name(now);
    EXPECT_TRUE(pumpUntil(ESquare::Dark, 10000)) << "after coming back: " << Name(now);

    dlg.OnRecord();
    ASSERT_EQ(dlg.m_state.m_bRecording, 0);
    EXPECT_TRUE(pumpUntil(ESquare::Dark, 10000)) << "after Stop: " << Name(now);
    // Longer than a blink's phase.
    EXPECT_TRUE(holds(ESquare::Dark, 30)) << "stopped: " << Name(now);

    // Armed for a sound louder than the noise ever gets: nothing is written, and the outline
    // stays.
    dlg.m_state.m_takeSettings = qh::takes::STakeSettings{};
    dlg.m_state.m_takeSettings.bStartOnSound = true;
    dlg.m_state.m_takeSettings.nLevelDb = qh::takes::kHighestLevelDb;
    dlg.OnRecord();
    ASSERT_TRUE(dlg.m_state.Armed());
    EXPECT_TRUE(pumpUntil(ESquare::Outline, 10000)) << "armed: " << Name(now);
    EXPECT_TRUE(holds(ESquare::Outline, 30)) << "armed: " << Name(now);
    ASSERT_TRUE(awayAndBack());
    EXPECT_TRUE(pumpUntil(ESquare::Outline, 10000)) << "armed, after coming back: " << Name(now);
    dlg.OnRecord();
    ASSERT_EQ(dlg.m_state.m_bRecording, 0);
    EXPECT_TRUE(pumpUntil(ESquare::Dark, 10000)) << "disarmed: " << Name(now);
    ASSERT_TRUE(awayAndBack());
    EXPECT_TRUE(pumpUntil(ESquare::Dark, 10000)) << "stopped, after coming back: " << Name(now);

    qh::test::Pump(5000, [&] { return !dlg.m_state.Finishing(); });
    dlg.Close();
    qh::test::Pump(100);
}

}  // namespace
