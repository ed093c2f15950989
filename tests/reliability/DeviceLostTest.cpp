// Device lost: the simulated device disappears mid-recording, at a block boundary, inside a
// block, or at a moment of the test's choosing. The recording ends by itself with a finished
// file holding exactly the frames the device delivered, the user is told, and capture can be
// prepared, opened and started again for a new recording that is whole.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/record/RecordTestSupport.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

using namespace std::chrono_literals;
using qh::test::CTestRecorder;
using qh::test::ScratchDir;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    for (const auto end = std::chrono::steady_clock::now() + timeout; !done();) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(DeviceLost, RecordingEndsFinishedAndCaptureReopensForANewOne) {
    const struct {
        const char* what;
        std::uint64_t loseAfterFrames;  // 0: the test pulls the device out itself
    } cases[] = {
        {"at a block boundary", 40 * 2048},
        {"inside a block", 25 * 2048 + 777},
        {"while the test looks away", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        qh::SimDeviceConfig config;
        config.signal = qh::SimSignal::Counting;
        config.pacing = qh::SimPacing::AsFastAsPossible;
        config.loseAfterFrames = c.loseAfterFrames;
        qh::CSimulatedWaveInDriver driver({config});
        CTestRecorder rec(driver);
        ASSERT_TRUE(rec.InitState());
        rec.PrepareCapture();
        rec.m_bWaitForWriter = true;  // as fast as it goes: the writer sets the pace
        ASSERT_EQ(rec.m_pWaveIn->Open(0), 0);
        ASSERT_EQ(rec.StartRecording(dir.File("lost").c_str()),
                  CRecorderState::StartResult::Started);
        ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
        qh::CSimulatedStream* stream = driver.OpenStream();
        ASSERT_NE(stream, nullptr);
        if (c.loseAfterFrames == 0) {
            ASSERT_TRUE(WaitFor([&] { return rec.m_nFramesWritten.load() >= 30 * 2048; }, 10s));
            stream->LoseDevice();
        }
        ASSERT_TRUE(WaitFor([&] { return rec.LostCalls() > 0; }, 10s));
        EXPECT_EQ(rec.LostCalls(), 1);
        EXPECT_EQ(rec.m_bRecording.load(), 0);

        const auto reasons = rec.StopReasons();
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_NE(reasons[0].find("The capture device was lost"), std::string::npos);
        EXPECT_NE(reasons[0].find(dir.File("lost.wav")), std::string::npos) << reasons[0];
        EXPECT_NE(reasons[0].find("were saved"), std::string::npos) << reasons[0];

        // Every frame the device delivered is in the file, and nothing else.
        const std::uint64_t delivered = stream->FramesProduced();
        if (c.loseAfterFrames > 0) {
            EXPECT_EQ(delivered, c.loseAfterFrames / 2048 * 2048);
        }
        EXPECT_EQ(static_cast<std::uint64_t>(rec.m_nFramesWritten.load()), delivered);
        qh::test::CCountingCheck check;
        std::uint64_t frames = 0;
        std::string why;
        EXPECT_TRUE(qh::test::CheckWavFile(dir.File("lost.wav"), check, &frames, &why)) << why;
        EXPECT_EQ(frames, delivered);
        EXPECT_EQ(qh::test::ReadersDisagree(dir.File("lost.wav"), delivered), "");
        EXPECT_EQ(rec.StopRecording(), -1);  // already ended

        // The user picks the device again: capture reopens and records.
        driver.Device(0).loseAfterFrames = 0;
        rec.PrepareCapture();
        rec.m_bWaitForWriter = true;  // as fast as it goes: the writer sets the pace
        ASSERT_EQ(rec.m_pWaveIn->Open(0), 0);
        EXPECT_EQ(driver.OpenCount(), 2);
        ASSERT_EQ(rec.StartRecording(dir.File("again").c_str()),
                  CRecorderState::StartResult::Started);
        ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
        ASSERT_TRUE(WaitFor([&] { return rec.m_nFramesWritten.load() >= 20 * 2048; }, 10s));
        const int again = rec.StopRecording();
        rec.m_pWaveIn->Stop();
        rec.m_pWaveIn->Close();
        qh::test::CCountingCheck fresh;
        EXPECT_TRUE(qh::test::CheckWavFile(dir.File("again.wav"), fresh, &frames, &why)) << why;
        EXPECT_EQ(frames, static_cast<std::uint64_t>(again));
        EXPECT_EQ(rec.LostCalls(), 1);
    }
}

}  // namespace
