// Device lost: the simulated device disappears mid-recording, at a block boundary, inside a
// block, or at a moment of the test's choosing. The recording ends by itself with a finished
// file holding exactly the frames the device delivered, the user is told, and capture can be
// prepared, opened and started again for a new recording that is whole. Then the same through
// ALSA with the sound server killed under the recording.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "capture/AlsaWaveIn.h"
#include "capture/SimulatedWaveIn.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/Files.h"
#include "tests/support/FlacCheck.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/TestServices.h"
#include "tests/support/WavCheck.h"
#include "tests/support/WavReaders.h"

using qh::CRecorderState;

namespace {

using namespace std::chrono_literals;
using qh::test::CScratchFolder;
using qh::test::CTestRecorder;
using qh::test::IsCountingRun;
using qh::test::ReadBytes;
using qh::test::Samples16;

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
        bool partialBuffer;             // the buffer being filled comes back with its part
        qh::EFormat format = qh::kFormatWav;
    } cases[] = {
        {"at a block boundary", 40 * 2048, false},
        {"inside a block", 25 * 2048 + 777, false},
        {"while the test looks away", 0, false},
        // Only the 777 frames the device recorded may follow; the buffer's other frames still
        // hold the block from two buffers back.
        {"inside a block, handed back part filled", 25 * 2048 + 777, true},
        {"inside a block, as FLAC", 25 * 2048 + 777, false, qh::kFormatFlac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CScratchFolder dir;
        qh::SimDeviceConfig config;
        config.signal = qh::SimSignal::Counting;
        config.pacing = qh::SimPacing::AsFastAsPossible;
        config.loseAfterFrames = c.loseAfterFrames;
        config.partialBufferAtLoss = c.partialBuffer;
        qh::CSimulatedWaveInDriver driver({config});
        CTestRecorder rec(driver);
        ASSERT_TRUE(rec.InitState());
        rec.m_pFormat = &qh::kRecordingFormats[c.format];
        const bool flac = c.format == qh::kFormatFlac;
        const char* extension = qh::kRecordingFormats[c.format].pszExtension;
        // The file is finished, its header true, an unbroken count of frames.
        auto finished = [&](const std::string& path, qh::test::CCountingCheck* check,
                            std::uint64_t* frames, std::string* why) {
            if (flac) {
                qh::test::FlacFacts facts;
                const bool ok = qh::test::CheckFlac(path, qh::test::FlacEnd::Finished,
                                                    qh::test::Feeding(*check), &facts, why);
                *frames = facts.frames;
                return ok;
            }
            qh::test::WavFacts facts;
            const bool ok = qh::test::CheckWav(path, qh::test::WavEnd::Exact, check, &facts, why);
            *frames = facts.frames;
            return ok;
        };
        rec.PrepareCapture();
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
        EXPECT_NE(reasons[0].find(dir.File("lost") + extension), std::string::npos) << reasons[0];
        EXPECT_NE(reasons[0].find("were saved"), std::string::npos) << reasons[0];

        // Every frame the device delivered is in the file, and nothing else.
        const std::uint64_t delivered = stream->FramesProduced();
        if (c.loseAfterFrames > 0) {
            EXPECT_EQ(delivered,
                      c.partialBuffer ? c.loseAfterFrames : c.loseAfterFrames / 2048 * 2048);
        }
        EXPECT_EQ(static_cast<std::uint64_t>(rec.m_nFramesWritten.load()), delivered);
        // The message says how much was saved, to the frame.
        char duration[32];
        rec.FormatDuration(static_cast<std::int64_t>(delivered), duration, sizeof(duration));
        EXPECT_NE(reasons[0].find(std::string(duration) + " were saved"), std::string::npos)
            << reasons[0] << " (" << delivered << " frames delivered)";
        qh::test::CCountingCheck check;
        std::uint64_t frames = 0;
        std::string why;
        EXPECT_TRUE(finished(dir.File("lost") + extension, &check, &frames, &why)) << why;
        EXPECT_EQ(frames, delivered);
        if (!flac) {
            EXPECT_EQ(qh::test::ReadersDisagree(dir.File("lost.wav"), delivered), "");
        }
        EXPECT_EQ(rec.StopRecording(), -1);  // already ended

        // The user picks the device again: capture reopens and records.
        driver.Device(0).loseAfterFrames = 0;
        rec.PrepareCapture();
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
        EXPECT_TRUE(finished(dir.File("again") + extension, &fresh, &frames, &why)) << why;
        EXPECT_EQ(frames, static_cast<std::uint64_t>(again));
        EXPECT_EQ(rec.LostCalls(), 1);
    }
}

// The sound server dies under a recording of the counting signal: the buffer being filled
// comes back part filled, and only its recorded frames may follow the count.
TEST(DeviceLost, ServerKilledUnderARecordingLeavesAnUnbrokenCount) {
    QH_REQUIRE_SERVICE(qh::test::PulseAudioAvailable);
    qh::test::CSoundServer pulse;
    std::string why;
    ASSERT_TRUE(pulse.Start(&why)) << why;
    qh::test::CTonePlayer player;
    ASSERT_TRUE(player.StartCounting(pulse.Dir(), 30, &why)) << why;

    CScratchFolder dir;
    qh::CAlsaWaveInDriver driver;
    CTestRecorder rec(driver);
    ASSERT_TRUE(rec.InitState());
    rec.PrepareCapture();
    ASSERT_EQ(rec.m_pWaveIn->Open(0), 0);
    ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
    // The player's stream reaches the sink after a moment; what comes before is silence. The
    // count has come once the block processing saw a level (nothing reads the peaks here, so
    // they hold it).
    ASSERT_TRUE(WaitFor([&] { return rec.m_fPeak[0].load() > 0.01f; }, 10s));
    ASSERT_EQ(rec.StartRecording(dir.File("killed").c_str()),
              CRecorderState::StartResult::Started);
    ASSERT_TRUE(WaitFor([&] { return rec.m_nFramesWritten.load() >= 2 * 44100; }, 10s));
    pulse.Signal(SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return rec.LostCalls() > 0; }, 15s));
    player.Stop();
    const std::int64_t written = rec.m_nFramesWritten.load();
    const auto reasons = rec.StopReasons();
    rec.m_pWaveIn->Stop();
    rec.m_pWaveIn->Close();

    qh::test::WavFacts facts;
    ASSERT_TRUE(qh::test::CheckWav(dir.File("killed.wav"), qh::test::WavEnd::Exact, nullptr,
                                   &facts, &why))
        << why;
    ASSERT_EQ(facts.frames, static_cast<std::uint64_t>(written));
    const auto bytes = ReadBytes(dir.File("killed.wav"));
    std::vector<std::int16_t> pcm = Samples16(bytes, 44);
    // Silence (0, 0) never occurs in the count (its right channel is the left one inverted).
    std::size_t lead = 0;
    while (lead + 1 < pcm.size() && pcm[lead] == 0 && pcm[lead + 1] == 0)
        lead += 2;
    ASSERT_LT(lead / 2, 44100u) << "the count never arrived";
    pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(lead));
    std::uint64_t k0 = 0;
    EXPECT_TRUE(IsCountingRun(pcm, &k0, &why)) << why << " (of " << pcm.size() / 2 << " frames)";

    ASSERT_EQ(reasons.size(), 1u);
    char duration[32];
    rec.FormatDuration(written, duration, sizeof(duration));
    EXPECT_NE(reasons[0].find(std::string(duration) + " were saved"), std::string::npos)
        << reasons[0];
}

}  // namespace
