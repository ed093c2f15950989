#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/NoWaveInDevices.h"
#include "tests/support/TestPlatform.h"
#include "capture/WaveInApi.h"
#include "display/DisplayLoop.h"
#include "state/RecorderState.h"
#include "tests/support/TestRecorder.h"

using qh::CRaster;
using qh::CRecorderState;

using qh::CDisplayClock;
using qh::CSteadyDisplayClock;
using qh::CDisplayInputs;
using qh::CDisplayLoop;
using qh::CDisplayFrame;
using qh::CFrameHandoff;

using qh::CBlockHistory;
using qh::CNoWaveInDevices;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr double kPi = 3.141592653589793;

// A clock whose sleeps end only when the test says so. Step(k) lets k passes of the loop finish
// and returns once the thread is asleep again, so the state is still between passes.
class CSteppedClock : public CDisplayClock {
public:
    bool Sleep(int nMs) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_nLastMs = nMs;
        const int me = ++m_nEntered;
        if (m_bWakePending) {
            m_bWakePending = false;
            m_nReleased = std::max(m_nReleased, me);
        }
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_bInterrupted || m_nReleased >= me; });
        return !m_bInterrupted;
    }
    // Ends the sleep under way, or the next one when none is.
    void Wake() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nWakes;
        if (m_nEntered > m_nReleased)
            m_nReleased = m_nEntered;
        else
            m_bWakePending = true;
        m_cv.notify_all();
    }
    void Interrupt() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bInterrupted = true;
        m_cv.notify_all();
    }
    void Reset() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bInterrupted = false;
        m_bWakePending = false;
    }
    // Waits until the loop sleeps for the first time, or for the n-th time.
    bool WaitForFirstSleep() { return WaitEntered(1); }
    bool WaitForSleep(int n) { return WaitEntered(n); }
    int Sleeps() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nEntered;
    }
    int Wakes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nWakes;
    }
    bool Step(int k) {
        int target;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nReleased += k;
            target = m_nReleased + 1;
            m_cv.notify_all();
        }
        return WaitEntered(target);
    }
    int LastMs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nLastMs;
    }

private:
    bool WaitEntered(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_nEntered >= n; });
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nEntered = 0;
    int m_nReleased = 0;
    int m_nLastMs = 0;
    int m_nWakes = 0;
    bool m_bWakePending = false;
    bool m_bInterrupted = false;
};

// Never waits: the loop draws frame after frame, so a stop always lands mid-drawing.
class CFreeRunningClock : public CDisplayClock {
public:
    bool Sleep(int) override { return !m_bInterrupted; }
    void Wake() override {}
    void Interrupt() override { m_bInterrupted = true; }
    void Reset() override { m_bInterrupted = false; }

private:
    std::atomic<bool> m_bInterrupted{false};
};

class DisplayLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(state.InitState());
        state.m_blockHistory.SetClock(&TestNow, &nowNs);
        block.assign(4096, 0.0f);
    }
    static std::int64_t TestNow(void* p) {
        return static_cast<std::atomic<std::int64_t>*>(p)->load();
    }
    // The block with its own peaks, as the capture thread hands it over. Returns the left one.
    float PublishBlockNow() {
        float peak[2] = {CBlockHistory::kNoPeak, CBlockHistory::kNoPeak};
        for (int i = 0; i < 4096; ++i)
            peak[i & 1] = std::max(peak[i & 1], std::fabs(block[i]));
        state.m_blockHistory.Publish(block.data(), 2048, peak);
        return peak[0];
    }
    // A block arriving at the display's pace: it is due at once.
    void PublishBlock() {
        nowNs += kFrameNs;
        PublishBlockNow();
    }
    static constexpr std::int64_t kFrameNs = 50000000;
    std::atomic<std::int64_t> nowNs{1000000000};
    // Sine of amplitude a centred on bin k of a 512-point transform, in channel ch.
    void Sine(int ch, int k, double a) {
        for (int i = 0; i < 2048; ++i) {
            block[2 * i + ch] = static_cast<float>(a * std::sin(2.0 * kPi * k * i / 512));
        }
    }
    const CDisplayFrame& DrawOneFrame(CDisplayLoop& loop) {
        loop.RefreshDisplay();
        const CDisplayFrame* f = loop.Handoff().TakeLatest();
        EXPECT_NE(f, nullptr);
        return *f;
    }
    // Whether the left lane shows a tone in the column of bin: a trace well above its floor.
    static bool Tone(const CRaster& r, int bin) {
        for (int y = 0; y < 30; ++y) {
            if (r.GetPixel(bin, y) == kWhite)
                return true;
        }
        return false;
    }
    // The white pixels of a spectrum image, as (x, y) pairs.
    static std::vector<std::pair<int, int>> White(const CRaster& r) {
        std::vector<std::pair<int, int>> v;
        for (int y = 0; y < r.Height(); ++y) {
            for (int x = 0; x < r.Width(); ++x) {
                const COLORREF c = r.GetPixel(x, y);
                if (c == kWhite)
                    v.emplace_back(x, y);
                EXPECT_TRUE(c == kWhite || c == kBlack) << x << "," << y;
            }
        }
        return v;
    }

    CNoWaveInDevices driver;
    CRecorderState state{driver, nullptr, qh::test::kBlockByBlock};
    std::vector<float> block;
};

TEST_F(DisplayLoopTest, StateInitialisationSetsUpTheDisplayMembers) {
    EXPECT_EQ(state.m_spectrum.GetSize(), 512);
    EXPECT_EQ(state.m_spectrum.m_pdWindow[0], 0.0);  // Hann
    EXPECT_NEAR(state.m_spectrum.m_pdWindow[256], 0.99999, 1e-5);
    EXPECT_EQ(state.m_meter.m_pfLevel, state.m_fPeak);
    EXPECT_EQ(state.m_meter.m_pbPeaksRead, &state.m_bPeaksRead);

    // What the loop is given of the state, and its own drawing objects.
    const CDisplayInputs in = state.DisplayInputs();
    EXPECT_EQ(in.pHistory, &state.m_blockHistory);
    EXPECT_EQ(in.pMeter, &state.m_meter);
    EXPECT_EQ(in.pSpectrum, &state.m_spectrum);
    EXPECT_EQ(in.pnRecordingLength, &state.m_nFramesCaptured);  // what was captured, not what the disk took
    EXPECT_EQ(in.nBlockFrames, 2048);
    EXPECT_EQ(in.nSampleRate, 44100);
    EXPECT_EQ(in.nSpectrumHeight, 100);
    CDisplayLoop loop(in);
    EXPECT_EQ(loop.m_pSpectrumBitmap, nullptr);
    EXPECT_EQ(loop.m_brBackground.Color(), kBlack);
    ASSERT_NE(loop.m_pSpectrumPen, nullptr);
    EXPECT_EQ(loop.m_pSpectrumPen->Color(), kWhite);
    // Inputs with a part missing are refused, not drawn from.
    CDisplayInputs partial = in;
    partial.pHistory = nullptr;
    CDisplayLoop refused(partial);
    EXPECT_EQ(refused.Prepare(), 1);
}

TEST_F(DisplayLoopTest, SilenceIsOneFlatLineOnRow50) {
    CDisplayLoop loop(state.DisplayInputs());
    ASSERT_EQ(loop.Prepare(), 0);
    PublishBlock();
    const CDisplayFrame& f = DrawOneFrame(loop);
    ASSERT_EQ(f.spectrum.Width(), 256);
    ASSERT_EQ(f.spectrum.Height(), 100);
    ASSERT_NE(loop.m_pSpectrumBitmap, nullptr);
    const auto white = White(f.spectrum);
    // The right lane lies on row 100, outside; the last point of a line is never drawn.
    ASSERT_EQ(white.size(), 255u);
    for (int x = 0; x < 255; ++x)
        EXPECT_EQ(white[x], std::make_pair(x, 50));
}

TEST_F(DisplayLoopTest, SinesLandOnTheirBinInTheirLane) {
    CDisplayLoop loop(state.DisplayInputs());
    ASSERT_EQ(loop.Prepare(), 0);
    Sine(0, 20, 1.0);   // about 48.15 dB: the top row of the left lane
    Sine(1, 30, 0.01);  // 40 dB lower: (47 - 8.15) / 2 = 19 rows into the right lane
    PublishBlock();
    {
        const CDisplayFrame& f = DrawOneFrame(loop);
        EXPECT_EQ(f.spectrum.GetPixel(20, 0), kWhite);
        EXPECT_EQ(f.spectrum.GetPixel(20, 1), kWhite);  // the rise from the floor reaches it
        EXPECT_EQ(f.spectrum.GetPixel(30, 69), kWhite);
        EXPECT_EQ(f.spectrum.GetPixel(30, 68), kBlack);
        // Far from the tones both lanes are on their floor: row 50 for the left one.
        for (int y = 0; y < 100; ++y) {
            EXPECT_EQ(f.spectrum.GetPixel(200, y), y == 50 ? kWhite : kBlack) << y;
        }
    }

    // Drawing reads the published copy, not the capture block.
    for (int i = 0; i < 4096; ++i) {
        state.m_pfBlock[i] = 0.5f;
    }
    EXPECT_EQ(DrawOneFrame(loop).spectrum.GetPixel(20, 0), kWhite);

    // Only the lower edge is clamped: 6 dB over the top puts the right lane's bin 3 rows into
    // the left lane.
    Sine(1, 40, 2.0);
    PublishBlock();
    const CDisplayFrame& loud = DrawOneFrame(loop);
    EXPECT_EQ(loud.spectrum.GetPixel(40, 47), kWhite);
    EXPECT_EQ(loud.spectrum.GetPixel(40, 46), kBlack);
}

TEST_F(DisplayLoopTest, MeterIsComposedIntoTheFrameAndReadsThePeaks) {
    CDisplayLoop loop(state.DisplayInputs());
    ASSERT_EQ(loop.Prepare(), 0);
    block[10] = -0.5f;
    block[11] = 1.0f;
    PublishBlock();
    state.m_bPeaksRead = 0;
    const CDisplayFrame& f = DrawOneFrame(loop);
    ASSERT_EQ(f.meter.Width(), 50);
    ASSERT_EQ(f.meter.Height(), 295);
    EXPECT_EQ(state.m_bPeaksRead, 1);
    EXPECT_EQ(f.meter.GetPixel(18, 43), kRed);  // hold line on the bar top
    EXPECT_EQ(f.meter.GetPixel(18, 44), state.m_meter.m_pGradient->GetPixel(0, 29));
    EXPECT_EQ(f.meter.GetPixel(18, 42), RGB(50, 50, 50));
    EXPECT_EQ(f.meter.GetPixel(33, 15), kRed);
    EXPECT_EQ(f.meter.GetPixel(33, 5), kRed);  // 1.0 is above the clip threshold
}

TEST_F(DisplayLoopTest, ABurstIsShownOneBlockPerFrameAndTheMeterFollows) {
    CDisplayLoop loop(state.DisplayInputs());
    ASSERT_EQ(loop.Prepare(), 0);
    // The loop hands its levels to every draw; the meter's own source stays as its owner set it.
    EXPECT_EQ(state.m_meter.m_pfLevel, state.m_fPeak);
    EXPECT_EQ(state.m_meter.m_pbPeaksRead, &state.m_bPeaksRead);
    const int bins[4] = {10, 20, 30, 40};
    float peaks[4];
    for (int k = 0; k < 4; ++k) {  // back to back, as a large capture period delivers them
        std::fill(block.begin(), block.end(), 0.0f);
        Sine(0, bins[k], 0.1 * (k + 1));
        peaks[k] = PublishBlockNow();
    }
    const std::int64_t t0 = nowNs;
    for (int i = 0; i < 5; ++i) {
        nowNs = t0 + i * kFrameNs;
        const CDisplayFrame& f = DrawOneFrame(loop);
        const int k = std::min(i, 3);  // nothing new for the fifth frame: it shows the last again
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(Tone(f.spectrum, bins[j]), j == k) << "frame " << i << ", bin " << bins[j];
        EXPECT_EQ(loop.ShownLevel(0), peaks[k]) << "frame " << i;
    }

    // Blocks that come due in the same pass: the newest is drawn, the loudest is metered.
    const float amplitude[3] = {0.9f, 0.2f, 0.3f};
    for (int k = 0; k < 3; ++k) {
        std::fill(block.begin(), block.end(), 0.0f);
        Sine(0, bins[k], amplitude[k]);
        peaks[k] = PublishBlockNow();
    }
    nowNs += 2 * kFrameNs;
    const CDisplayFrame& f = DrawOneFrame(loop);
    EXPECT_TRUE(Tone(f.spectrum, bins[2]));
    EXPECT_FALSE(Tone(f.spectrum, bins[0]));
    EXPECT_EQ(loop.ShownLevel(0), peaks[0]);
    EXPECT_GT(peaks[0], 0.85f);
}

// The first row below the top of the meter image at which column x is red: the hold line.
int HoldRow(const CRaster& meter, int x) {
    for (int y = 20; y < meter.Height(); ++y)
        if (meter.GetPixel(x, y) == kRed)
            return y;
    return -1;
}

// An input that stops delivering (a suspended source) is not shown as live: past two block
// times without a block the bars fall, the holds decay from where they were, the spectrum is
// empty and the frame says so; the next block brings it all back. A burst's gaps, shorter than
// that once paced, are no silence.
TEST_F(DisplayLoopTest, WithoutBlocksTheMeterFallsTheSpectrumClearsAndTheFrameSaysSo) {
    CDisplayLoop loop(state.DisplayInputs());
    ASSERT_EQ(loop.Prepare(), 0);
    Sine(0, 20, 0.5);
    Sine(1, 20, 0.5);
    PublishBlock();
    const std::int64_t due = nowNs;
    const COLORREF lit = DrawOneFrame(loop).meter.GetPixel(18, 150);
    ASSERT_NE(lit, RGB(50, 50, 50)) << "the bar is lit";
    const int holdBefore = HoldRow(loop.Handoff().Front()->meter, 18);
    ASSERT_GT(holdBefore, 0);

    // Two block times are 92.9 ms.
    const struct {
        std::int64_t afterNs;
        bool noInput;
    } times[] = {{46000000, false}, {92000000, false}, {94000000, true}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.afterNs);
        nowNs = due + t.afterNs;
        const CDisplayFrame& f = DrawOneFrame(loop);
        EXPECT_EQ(f.bNoInput, t.noInput);
        EXPECT_EQ(Tone(f.spectrum, 20), !t.noInput);
        EXPECT_EQ(f.meter.GetPixel(18, 150) == lit, !t.noInput);
    }
    EXPECT_TRUE(White(loop.Handoff().Front()->spectrum).empty()) << "no trace at all";
    EXPECT_EQ(loop.ShownLevel(0), 0.0f);
    EXPECT_EQ(loop.ShownLevel(1), 0.0f);
    // The holds fall a little with every frame, from where they stood.
    int hold = HoldRow(loop.Handoff().Front()->meter, 18);
    EXPECT_GE(hold, holdBefore);
    EXPECT_LE(hold, holdBefore + 3);
    for (int i = 0; i < 10; ++i) {
        nowNs += kFrameNs;
        const CDisplayFrame& f = DrawOneFrame(loop);
        EXPECT_TRUE(f.bNoInput);
        const int next = HoldRow(f.meter, 18);
        EXPECT_GE(next, hold);
        hold = next;
        EXPECT_EQ(HoldRow(f.meter, 33), next) << "both channels alike";
    }
    EXPECT_GT(hold, holdBefore + 5);

    // The input is back.
    PublishBlock();
    const CDisplayFrame& back = DrawOneFrame(loop);
    EXPECT_FALSE(back.bNoInput);
    EXPECT_TRUE(Tone(back.spectrum, 20));
    EXPECT_EQ(back.meter.GetPixel(18, 150), lit);

    // Four blocks at once every four block times: paced, the gaps are never two block times.
    const std::int64_t burstNs = 4 * 2048 * std::int64_t{1000000000} / 44100;
    const std::int64_t start = nowNs;
    for (int burst = 0; burst < 3; ++burst) {
        nowNs = start + burst * burstNs;
        for (int k = 0; k < 4; ++k)
            PublishBlockNow();
        for (std::int64_t t = 0; t < burstNs; t += kFrameNs / 5) {
            nowNs = start + burst * burstNs + t;
            EXPECT_FALSE(DrawOneFrame(loop).bNoInput) << "burst " << burst << ", " << t << " ns";
        }
    }
}

TEST_F(DisplayLoopTest, DurationTextOnlyWhileRecording) {
    CDisplayLoop loop(state.DisplayInputs());
    ASSERT_EQ(loop.Prepare(), 0);
    state.m_nFramesCaptured = 2712150 | CRecorderState::kNotRecording;
    EXPECT_FALSE(DrawOneFrame(loop).bDuration);
    state.m_nFramesCaptured = 2712150;
    const CDisplayFrame& f = DrawOneFrame(loop);
    EXPECT_TRUE(f.bDuration);
    EXPECT_STREQ(f.szDuration, "00:01:01:500");
    state.m_nFramesCaptured |= CRecorderState::kNotRecording;
    EXPECT_FALSE(DrawOneFrame(loop).bDuration);
}

// Whatever ends a recording marks the length the display reads as ended in the same word, before
// the flag: no frame drawn after the end shows a time, not even when a capture thread that saw
// the recording running counts its block after the end. The next recording shows its own.
TEST_F(DisplayLoopTest, TheEndOfARecordingEndsItsTimeInTheSameRead) {
    const std::string dir = qh::test::MakeScratchDir("qh-display");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/take.wav";
    ASSERT_EQ(state.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
    int n = 2048;
    CRecorderState::ProcessBlock(&state, &n);
    qh::test::WaitForWriter(state);  // the block reaches the file
    ASSERT_EQ(state.m_nFramesWritten, 2048);

    CDisplayLoop loop(state.DisplayInputs());
    ASSERT_EQ(loop.Prepare(), 0);
    const CDisplayFrame& running = DrawOneFrame(loop);
    EXPECT_TRUE(running.bDuration);
    EXPECT_STREQ(running.szDuration, "00:00:00:046");

    EXPECT_EQ(state.StopRecording(), 2048);
    const CDisplayFrame& after = DrawOneFrame(loop);
    EXPECT_FALSE(after.bDuration) << "published " << after.szDuration;
    // A block the capture thread counts after the end, having seen the recording run.
    state.m_nFramesCaptured.fetch_add(2048);
    const CDisplayFrame& late = DrawOneFrame(loop);
    EXPECT_FALSE(late.bDuration) << "published " << late.szDuration;

    // The next recording counts from its own start, and the loss of the device ends it as a
    // stop does.
    const std::string path2 = dir + "/take2.wav";
    ASSERT_EQ(state.StartRecording(path2.c_str()), CRecorderState::StartResult::Started);
    CRecorderState::ProcessBlock(&state, &n);
    const CDisplayFrame& second = DrawOneFrame(loop);
    EXPECT_TRUE(second.bDuration);
    EXPECT_STREQ(second.szDuration, "00:00:00:046");
    CRecorderState::DeviceLost(&state);
    EXPECT_EQ(state.m_bRecording, 0);
    const CDisplayFrame& lost = DrawOneFrame(loop);
    EXPECT_FALSE(lost.bDuration) << "published " << lost.szDuration;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST_F(DisplayLoopTest, HandoffGivesTheLatestFrameAndCoalescesNotifications) {
    CDisplayLoop loop(state.DisplayInputs());
    std::atomic<int> notified{0};
    loop.SetFrameReadyHook([](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &notified);
    ASSERT_EQ(loop.Prepare(), 0);
    CFrameHandoff& h = loop.Handoff();
    EXPECT_EQ(h.TakeLatest(), nullptr);
    EXPECT_EQ(h.Front(), nullptr);
    loop.RefreshDisplay();
    loop.RefreshDisplay();
    loop.RefreshDisplay();
    EXPECT_EQ(notified, 1) << "one notification until the UI collects";
    const CDisplayFrame* f = h.TakeLatest();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nSerial, 3u);
    EXPECT_EQ(h.TakeLatest(), nullptr);
    EXPECT_EQ(h.Front(), f);
    loop.RefreshDisplay();
    EXPECT_EQ(notified, 2);
    // The frame the UI holds is not drawn over while the display goes on.
    loop.RefreshDisplay();
    EXPECT_EQ(f->nSerial, 3u);
    EXPECT_EQ(h.TakeLatest()->nSerial, 5u);
}

TEST_F(DisplayLoopTest, NullParameterEndsTheThreadProcedure) {
    EXPECT_EQ(CDisplayLoop::DisplayThreadProc(nullptr), 1u);
}

TEST_F(DisplayLoopTest, BlinkTogglesAboveOneSecondOfNominalTime) {
    CSteppedClock clock;
    CDisplayLoop loop(state.DisplayInputs(), &clock);
    std::atomic<int> idle{-1};
    loop.SetFrameReadyHook(
        [](void* p) {
            *static_cast<std::atomic<int>*>(p) = qh::test::CallingThreadRunsAtIdlePriority() ? 1 : 0;
        },
        &idle);
    loop.m_bBlinkOn = 0;
    loop.m_nBlinkMs = 700;
    ASSERT_EQ(loop.Start(), 0);
    ASSERT_TRUE(clock.WaitForFirstSleep());
    EXPECT_EQ(clock.LastMs(), 50);
    EXPECT_EQ(loop.m_bBlinkOn, 1);
    EXPECT_EQ(loop.m_nBlinkMs, 0);
    EXPECT_EQ(idle, 1) << "the display thread runs above the idle priority";
    CFrameHandoff& h = loop.Handoff();
    EXPECT_NE(h.TakeLatest(), nullptr);

    ASSERT_TRUE(clock.Step(19));
    EXPECT_EQ(loop.m_nBlinkMs, 950);
    ASSERT_TRUE(clock.Step(1));
    EXPECT_EQ(loop.m_nBlinkMs, 1000);  // reaching 1000 is not enough
    EXPECT_EQ(loop.m_bBlinkOn, 1);
    ASSERT_NE(h.TakeLatest(), nullptr);
    EXPECT_TRUE(h.Front()->bBlinkOn);
    ASSERT_TRUE(clock.Step(1));  // the 21st pass
    EXPECT_EQ(loop.m_bBlinkOn, 0);
    EXPECT_EQ(loop.m_nBlinkMs, 0);
    // The frame drawn after the flip carries the new phase.
    ASSERT_NE(h.TakeLatest(), nullptr);
    EXPECT_FALSE(h.Front()->bBlinkOn);

    // A recording starts: the indicator lights on the very next pass.
    loop.RestartBlink();
    EXPECT_FALSE(loop.IsBlinkOn());
    ASSERT_TRUE(clock.Step(1));
    EXPECT_EQ(loop.m_bBlinkOn, 1);
    EXPECT_EQ(loop.m_nBlinkMs, 0);
    ASSERT_NE(h.TakeLatest(), nullptr);
    EXPECT_TRUE(h.Front()->bBlinkOn);
    // Any value other than 1 counts as off.
    loop.m_bBlinkOn = 7;
    loop.m_nBlinkMs = 1000;
    ASSERT_TRUE(clock.Step(1));
    EXPECT_EQ(loop.m_bBlinkOn, 1);

    loop.Stop();
    EXPECT_FALSE(loop.IsRunning());
}

// With a presenter that puts the frames, the UI thread hears of one only when something in it
// is left to the UI thread: the input falling silent or coming back, and a frame the presenter
// could not put; each blink flip (about once a second, for what the window polls) goes to the
// soon hook, which need not wake it.
TEST_F(DisplayLoopTest, PresentedFramesTellTheUiThreadOnlyOfSilenceAndFlips) {
    struct CPresenter : qh::IFramePresenter {
        std::atomic<bool> bPuts{true};
        std::atomic<int> nPresented{0};
        bool Present(const CDisplayFrame&) override {
            ++nPresented;
            return bPuts.load();
        }
        bool Wanted() override { return true; }
        void Wait(int) override {}
        void Interrupt() override {}
    } presenter;
    CSteppedClock clock;
    CDisplayLoop loop(state.DisplayInputs(), &clock);
    std::atomic<int> told{0};
    std::atomic<int> soon{0};
    loop.SetFrameReadyHook([](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &told);
    loop.SetFrameSoonHook([](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &soon);
    loop.SetPresenter(&presenter);
    CFrameHandoff& h = loop.Handoff();
    PublishBlock();
    ASSERT_EQ(loop.Start(), 0);
    ASSERT_TRUE(clock.WaitForFirstSleep());
    EXPECT_EQ(told + soon, 1) << "the first frame";
    ASSERT_NE(h.TakeLatest(), nullptr);  // the window collects: the next one is told again
    // Each pass: the block of that moment (or none), and whether the UI thread hears of it.
    struct Pass {
        bool block;
        bool puts;
        bool told;
        const char* what;
    };
    const Pass passes[] = {
        {true, true, false, "sound, put"},
        {true, true, false, "sound, put"},
        {false, true, false, "one block late"},
        {false, true, true, "silent"},
        {false, true, false, "still silent"},
        {true, true, true, "sound again"},
        {true, false, true, "not put"},
        {true, false, true, "not put"},
        {true, true, false, "put"},
    };
    int passNo = 1;
    for (const Pass& pass : passes) {
        SCOPED_TRACE(testing::Message() << "pass " << passNo << ": " << pass.what);
        ++passNo;
        presenter.bPuts = pass.puts;
        if (pass.block)
            PublishBlock();
        else
            nowNs += kFrameNs;
        const int before = told;
        const int soonBefore = soon;
        ASSERT_TRUE(clock.Step(1));
        EXPECT_EQ(told - before, pass.told ? 1 : 0);
        EXPECT_EQ(soon, soonBefore);
        h.TakeLatest();
    }
    // The flip at the 21st pass: its frame, drawn right after it, goes to the soon hook, and
    // carries the new phase.
    const bool phase = loop.IsBlinkOn();
    int quiet = 0;
    int atFlip = 0;
    const int toldBefore = told;
    while (passNo < 30) {
        PublishBlock();
        const int before = soon;
        ASSERT_TRUE(clock.Step(1));
        ++passNo;
        if (loop.IsBlinkOn() != phase) {
            atFlip = soon - before;
            break;
        }
        quiet += soon - before;
    }
    ASSERT_NE(loop.IsBlinkOn(), phase);
    EXPECT_EQ(quiet, 0) << "soon before the flip";
    EXPECT_EQ(atFlip, 1) << "the frame of the flip";
    EXPECT_EQ(told, toldBefore) << "the flip woke the UI thread";
    ASSERT_NE(h.TakeLatest(), nullptr);
    EXPECT_EQ(h.Front()->bBlinkOn, loop.IsBlinkOn());
    PublishBlock();
    const int before = told + soon;
    ASSERT_TRUE(clock.Step(1));
    EXPECT_EQ(told + soon - before, 0) << "the frame after it";
    EXPECT_EQ(presenter.nPresented, passNo + 1) << "every frame went to the presenter";
    loop.Stop();
}

TEST_F(DisplayLoopTest, RealClockSleepIsCutShortByStop) {
    CSteadyDisplayClock clock;
    const auto t0 = std::chrono::steady_clock::now();
    clock.Interrupt();
    EXPECT_FALSE(clock.Sleep(10000));
    clock.Reset();
    EXPECT_TRUE(clock.Sleep(1));

    CDisplayLoop loop(state.DisplayInputs());
    ASSERT_EQ(loop.Start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    ASSERT_EQ(loop.Start(), 0);  // and it can run again
    loop.Stop();
}

TEST_F(DisplayLoopTest, HiddenDrawsNothingAndShownDrawsAtOnce) {
    CSteppedClock clock;
    CDisplayLoop loop(state.DisplayInputs(), &clock);
    std::atomic<int> notified{0};
    loop.SetFrameReadyHook([](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &notified);
    CFrameHandoff& h = loop.Handoff();
    loop.SetHidden(true);
    ASSERT_EQ(loop.Start(), 0);
    ASSERT_TRUE(clock.WaitForFirstSleep());
    EXPECT_EQ(clock.LastMs(), CDisplayClock::kUntilWoken);
    // However often its wait ends, a hidden loop draws, hands over and blinks nothing.
    loop.m_nBlinkMs = 300;
    ASSERT_TRUE(clock.Step(5));
    EXPECT_EQ(clock.LastMs(), CDisplayClock::kUntilWoken);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(h.TakeLatest(), nullptr);
    EXPECT_EQ(loop.m_nBlinkMs, 300);

    // Shown: a fresh frame at once, with the block that came meanwhile; then the usual
    // period, and the blink count carries on.
    Sine(0, 20, 1.0);
    PublishBlock();
    const int slept = clock.Sleeps();
    loop.SetHidden(false);
    ASSERT_TRUE(clock.WaitForSleep(slept + 1));
    EXPECT_EQ(clock.LastMs(), 50);
    EXPECT_EQ(notified, 1);
    const CDisplayFrame* f = h.TakeLatest();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(Tone(f->spectrum, 20));
    EXPECT_EQ(loop.m_nBlinkMs, 300);
    ASSERT_TRUE(clock.Step(1));
    EXPECT_EQ(loop.m_nBlinkMs, 350);
    EXPECT_EQ(notified, 2);

    // Only the way back to shown cuts a sleep short.
    loop.SetHidden(false);
    loop.SetHidden(true);
    EXPECT_EQ(clock.Wakes(), 1);
    // Hidden during a sleep: that pass ends without counting, and the long wait begins.
    ASSERT_TRUE(clock.Step(1));
    EXPECT_EQ(clock.LastMs(), CDisplayClock::kUntilWoken);
    EXPECT_EQ(loop.m_nBlinkMs, 350);
    EXPECT_EQ(notified, 2);

    loop.Stop();  // ends the wait
    EXPECT_FALSE(loop.IsRunning());
}

TEST_F(DisplayLoopTest, RealClockWakeEndsAnUntimedSleepAndStopJoinsAHiddenLoop) {
    CSteadyDisplayClock clock;
    clock.Wake();
    EXPECT_TRUE(clock.Sleep(CDisplayClock::kUntilWoken)) << "a wake-up before the sleep counts";
    std::thread waker([&] { clock.Wake(); });
    EXPECT_TRUE(clock.Sleep(CDisplayClock::kUntilWoken));
    waker.join();
    std::thread stopper([&] { clock.Interrupt(); });
    EXPECT_FALSE(clock.Sleep(CDisplayClock::kUntilWoken));
    stopper.join();
    clock.Reset();
    EXPECT_TRUE(clock.Sleep(1));

    // Real time: a hidden loop's wait never ends by itself, so the frame below proves the
    // wake-up, and the join proves the stop.
    struct Frames {
        std::mutex m;
        std::condition_variable cv;
        int n = 0;
    } frames;
    CDisplayLoop loop(state.DisplayInputs());
    loop.SetFrameReadyHook(
        [](void* p) {
            auto* fr = static_cast<Frames*>(p);
            std::lock_guard<std::mutex> lock(fr->m);
            ++fr->n;
            fr->cv.notify_all();
        },
        &frames);
    for (int round = 0; round < 2; ++round) {
        loop.SetHidden(true);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(loop.Start(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (round == 1) {
            loop.SetHidden(false);
            std::unique_lock<std::mutex> lock(frames.m);
            EXPECT_TRUE(
                frames.cv.wait_for(lock, std::chrono::seconds(10), [&] { return frames.n > 0; }));
        } else {
            std::lock_guard<std::mutex> lock(frames.m);
            EXPECT_EQ(frames.n, 0);
        }
        loop.Stop();
        EXPECT_FALSE(loop.IsRunning());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        loop.Handoff().TakeLatest();
    }
}

TEST_F(DisplayLoopTest, AStopAskedForFromTheHookEndsTheLoop) {
    CSteppedClock clock;
    CDisplayLoop loop(state.DisplayInputs(), &clock);
    loop.SetFrameReadyHook([](void* p) { static_cast<CDisplayLoop*>(p)->Stop(); }, &loop);
    ASSERT_EQ(loop.Start(), 0);
    // The first frame's hook stops it: its sleep returns at once and the thread ends by itself;
    // the hook ran before that sleep began.
    ASSERT_TRUE(clock.WaitForFirstSleep());
    loop.Stop();
    EXPECT_FALSE(loop.IsRunning());
}

// The window's closing order under load: capture writes blocks and peaks, the UI collects frames
// and clears latches, and the display thread is stopped in the middle of drawing before the
// blocks are freed. Run under ThreadSanitizer this shows the sharing is race-free.
TEST_F(DisplayLoopTest, StopWhileDrawingThenFreeTheBlocks) {
    state.m_blockHistory.SetClock(nullptr, nullptr);  // the capture side runs in real time
    for (int round = 0; round < 3; ++round) {
        CFreeRunningClock clock;
        CDisplayLoop loop(state.DisplayInputs(), &clock);
        std::atomic<int> frames{0};
        loop.SetFrameReadyHook([](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &frames);
        std::atomic<bool> stopCapture{false};
        std::thread capture([&] {
            float level = 0.0f;
            while (!stopCapture) {
                for (int i = 0; i < 4096; ++i)
                    state.m_pfBlock[i] = level * ((i & 1) ? 1.0f : -1.0f);
                const float peak[2] = {level, 1.0f - level};
                state.m_blockHistory.Publish(state.m_pfBlock, 2048, peak);
                if (state.m_bPeaksRead == 1) {
                    state.m_fPeak[0] = -100.0f;
                    state.m_fPeak[1] = -100.0f;
                    state.m_bPeaksRead = 0;
                }
                state.m_fPeak[0] = level;
                state.m_fPeak[1] = 1.0f - level;
                state.m_nFramesCaptured += 2048;
                level = level > 1.0f ? 0.0f : level + 0.01f;
                // Faster than capture ever delivers, but leaving the display thread (which runs
                // at the lowest priority) a share of a loaded machine.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        state.m_nFramesCaptured = 0;  // a recording runs
        ASSERT_EQ(loop.Start(), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int collected = 0;
        while (collected < 20 && std::chrono::steady_clock::now() < until) {
            if (const CDisplayFrame* f = loop.Handoff().TakeLatest()) {
                ++collected;
                EXPECT_TRUE(f->bDuration);
                volatile COLORREF sink = f->meter.GetPixel(18, 200) ^ f->spectrum.GetPixel(3, 50);
                (void)sink;
            }
            state.m_meter.ResetClip();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_GE(collected, 20);
        loop.Stop();
        EXPECT_FALSE(loop.IsRunning());
        stopCapture = true;
        capture.join();
        state.m_nFramesCaptured = CRecorderState::kNotRecording;
    }
    state.FreeBlocks();
}

}  // namespace
