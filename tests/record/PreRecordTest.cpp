// The seconds kept before Record, with the counting signal: every file is one unbroken count,
// so a frame lost or doubled at the seam between the kept blocks and the live ones shows at
// once, and the count's first value says exactly where the file begins.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "capture/NoWaveInDevices.h"
#include "capture/SimulatedWaveIn.h"
#include "record/PreRecord.h"
#include "record/RecordingCoreOptions.h"
#include "tests/support/Files.h"
#include "tests/support/FlacCheck.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/WavCheck.h"

using qh::CRecorderState;

using qh::CNoWaveInDevices;

namespace {

using qh::test::CTestRecorder;
using qh::test::IsCountingRun;
using qh::test::ReadBytes;
using qh::test::Samples16;
using qh::test::CScratchFolder;

constexpr int kBlock = 2048;
constexpr std::uint64_t kRate = 44100;

// Whole blocks that hold at least seconds of sound.
std::uint64_t KeptFrames(int seconds) {
    return (seconds * kRate + kBlock - 1) / kBlock * kBlock;
}

// Where the counting run of a file begins (mod 65536, as the 16-bit count wraps), and its
// length in frames; fails the test when the file is not one unbroken count.
void ExpectCount(const std::string& path, std::uint64_t firstFrame, std::uint64_t frames) {
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".flac") == 0) {
        qh::test::CCountingCheck check(qh::test::CCountingCheck::Start::AnyStart);
        qh::test::FlacFacts facts;
        std::string why;
        ASSERT_TRUE(qh::test::CheckFlac(path, qh::test::FlacEnd::Finished,
                                        qh::test::Feeding(check), &facts, &why))
            << path << ": " << why;
        EXPECT_EQ(facts.frames, frames) << path;
        EXPECT_EQ(check.FirstFrame(), firstFrame % 65536) << path;
        return;
    }
    const auto pcm = Samples16(ReadBytes(path), 44);
    ASSERT_EQ(pcm.size(), 2 * frames) << path;
    if (frames == 0)
        return;
    std::uint64_t k0 = 0;
    std::string why;
    ASSERT_TRUE(IsCountingRun(pcm, &k0, &why)) << path << ": " << why;
    EXPECT_EQ(k0, firstFrame % 65536) << path;
}

class PreRecordTest : public ::testing::Test {
protected:
    void Init(int seconds) {
        rec.m_nPreRecordSeconds = seconds;
        ASSERT_TRUE(rec.InitState());
        rec.PrepareCapture();  // where the window applies the choice
        next = 0;
    }
    // Blocks of the counting signal, as capture would deliver them.
    void Blocks(int n) {
        for (int i = 0; i < n; ++i) {
            qh::test::FillCounting(rec.m_pfBlock, kBlock, next);
            int frames = kBlock;
            CRecorderState::ProcessBlock(&rec, &frames);
            next += kBlock;
        }
    }

    CScratchFolder dir;
    CNoWaveInDevices driver;
    CTestRecorder rec{driver};
    std::uint64_t next = 0;  // the count of the next block's first frame
};

// For every choice, as WAV and as FLAC: 40 s of sound before Record, then 10 live blocks. The file
// begins exactly the kept frames before the first live one, the count runs on through the seam, the
// duration counts the kept frames, and the memory is what the choice needs, whatever came before.
TEST_F(PreRecordTest, EachChoiceKeepsItsSecondsAndTheSeamIsExact) {
    for (const int seconds : qh::prerecord::kChoices) {
        for (const qh::EFormat format : {qh::kFormatWav, qh::kFormatFlac}) {
            SCOPED_TRACE(std::to_string(seconds) + " s, " + qh::kRecordingFormats[format].pszLabel);
            Init(seconds);
            rec.m_pFormat = &qh::kRecordingFormats[format];
            const std::size_t bytes = rec.QueueBytes();
            // 16-bit frames for the kept seconds and the writer's queue, with a block for rounding.
            EXPECT_LE(bytes, ((seconds + CRecorderState::kQueueSeconds) * kRate + 2 * kBlock) * 4);
            Blocks(40 * 44100 / kBlock);
            EXPECT_EQ(rec.QueueBytes(), bytes);
            const std::uint64_t atRecord = next;
            const std::string path = dir.File("take" + std::to_string(seconds) +
                                              qh::kRecordingFormats[format].pszExtension);
            ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
            const std::uint64_t kept = KeptFrames(seconds);
            EXPECT_EQ(static_cast<std::uint64_t>(rec.PreRecordedFrames()), kept);
            EXPECT_GE(kept, seconds * kRate);
            Blocks(10);
            EXPECT_EQ(rec.StopRecording(), static_cast<std::int64_t>(kept + 10 * kBlock));
            ExpectCount(path, atRecord - kept, kept + 10 * kBlock);
        }
    }
}

// The queue reserves the kept seconds and the writer's headroom, but a writer that keeps up
// leaves the headroom untouched: what is resident is the kept sound and a burst or so, kept or
// not, before Record and while recording.
TEST_F(PreRecordTest, AWriterThatKeepsUpLeavesTheHeadroomUntouched) {
    for (const int seconds : {0, 30}) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        Init(seconds);
        const std::size_t slotBytes = kBlock * 4;
        EXPECT_GE(rec.QueueBytes(), (seconds + CRecorderState::kQueueSeconds) * kRate * 4);
        Blocks(40 * 44100 / kBlock);
        const std::uint64_t kept = KeptFrames(seconds);
        EXPECT_LE(rec.QueueBytesTouched(), kept * 4 + slotBytes);
        const std::uint64_t atRecord = next;
        const std::string path = dir.File("resident" + std::to_string(seconds) + ".wav");
        ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
        // Bursts of the batch the writer waits for: 18.6 s, more than the headroom.
        const int batch = qh::SRecordingCoreOptions{}.nWriterBatchBlocks;
        for (int burst = 0; burst < 400 / batch; ++burst) {
            Blocks(batch);
            ASSERT_TRUE(qh::test::WaitForWriter(rec));
        }
        EXPECT_LE(rec.QueueBytesTouched(), kept * 4 + (batch + 1) * slotBytes);
        EXPECT_EQ(rec.StopRecording(), static_cast<std::int64_t>(kept + 400 * kBlock));
        ExpectCount(path, atRecord - kept, kept + 400 * kBlock);
    }
}

// Fewer seconds than asked for exist: the file starts with what there is. Just after the
// device opened, after a device change (nothing from the old device), and after a Stop with
// Record pressed again at once (the next file goes on where the last one ended).
TEST_F(PreRecordTest, RecordPressedEarlyStartsWithWhatThereIs) {
    Init(10);
    Blocks(20);  // under a second
    ASSERT_EQ(rec.StartRecording(dir.File("early").c_str()),
              CRecorderState::StartResult::Started);
    EXPECT_EQ(rec.PreRecordedFrames(), 20 * kBlock);
    Blocks(5);
    EXPECT_EQ(rec.StopRecording(), 25 * kBlock);
    ExpectCount(dir.File("early.wav"), 0, 25 * kBlock);

    Blocks(3);  // between Stop and the next Record
    ASSERT_EQ(rec.StartRecording(dir.File("again").c_str()),
              CRecorderState::StartResult::Started);
    EXPECT_EQ(rec.PreRecordedFrames(), 3 * kBlock);
    Blocks(2);
    EXPECT_EQ(rec.StopRecording(), 5 * kBlock);
    ExpectCount(dir.File("again.wav"), 25 * kBlock, 5 * kBlock);

    Blocks(100);
    rec.PrepareCapture();  // another device (or the same one reopened)
    const std::uint64_t changedAt = next;
    Blocks(4);
    ASSERT_EQ(rec.StartRecording(dir.File("changed").c_str()),
              CRecorderState::StartResult::Started);
    EXPECT_EQ(rec.PreRecordedFrames(), 4 * kBlock);
    Blocks(1);
    EXPECT_EQ(rec.StopRecording(), 5 * kBlock);
    ExpectCount(dir.File("changed.wav"), changedAt, 5 * kBlock);
}

// Off keeps nothing: the file begins with the first block after Record, as it always did.
TEST_F(PreRecordTest, OffWritesOnlyWhatComesAfterRecord) {
    Init(0);
    Blocks(50);
    ASSERT_EQ(rec.StartRecording(dir.File("off").c_str()), CRecorderState::StartResult::Started);
    EXPECT_EQ(rec.PreRecordedFrames(), 0);
    Blocks(3);
    EXPECT_EQ(rec.StopRecording(), 3 * kBlock);
    ExpectCount(dir.File("off.wav"), 50 * kBlock, 3 * kBlock);
}

// Through the real capture path in real time: 2 s kept, Record pressed while capture runs; the
// file is one unbroken count from 2 s before Record to Stop.
TEST(PreRecordCapture, SimulatedDeviceInRealTime) {
    qh::SimDeviceConfig config;
    config.signal = qh::SimSignal::Counting;
    config.pacing = qh::SimPacing::RealTime;
    qh::CSimulatedWaveInDriver driver({config});
    CTestRecorder rec(driver);
    CScratchFolder dir;
    rec.m_nPreRecordSeconds = 2;
    ASSERT_TRUE(rec.InitState());
    rec.PrepareCapture();
    ASSERT_EQ(rec.m_pWaveIn->Open(0), 0);
    ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const std::string path = dir.File("live.wav");
    ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
    const std::uint64_t kept = static_cast<std::uint64_t>(rec.PreRecordedFrames());
    EXPECT_EQ(kept, KeptFrames(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::int64_t frames = rec.StopRecording();
    rec.m_pWaveIn->Stop();
    rec.m_pWaveIn->Close();
    EXPECT_GT(frames, static_cast<std::int64_t>(kept + 30000));
    const auto pcm = Samples16(ReadBytes(path), 44);
    ASSERT_EQ(pcm.size(), 2u * static_cast<std::size_t>(frames));
    std::uint64_t k0 = 0;
    std::string why;
    EXPECT_TRUE(IsCountingRun(pcm, &k0, &why)) << why;
    EXPECT_EQ(rec.LostFrames(), 0u);
}

}  // namespace
