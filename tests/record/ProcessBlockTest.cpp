/*
 * Feeds hand-made blocks straight into ProcessBlock, with no capture device and no recording
 * started, and checks what one block does to the recorder's state. Each test fills m_pfBlock,
 * calls Process and then reads the peaks, the DC offsets or the block history. DC correction
 * happens in place in m_pfBlock, so a test that needs known input fills the block again before the
 * next Process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "capture/NoWaveInDevices.h"
#include "tests/support/TestRecorder.h"

using qh::CRecorderState;

using qh::CNoWaveInDevices;

namespace {

using qh::test::CTestRecorder;

class ProcessBlockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rec.InitState()); }

    // Samples are interleaved, left at even indices and right at odd ones, so 2048 frames take
    // 4096 floats.
    void Fill(float left, float right) {
        for (int i = 0; i < 2048; ++i) {
            rec.m_pfBlock[2 * i] = left;
            rec.m_pfBlock[2 * i + 1] = right;
        }
    }
    void Process() { CRecorderState::ProcessBlock(&rec, &frames); }

    CNoWaveInDevices driver;
    CTestRecorder rec{driver};
    int frames = 2048;
};

TEST_F(ProcessBlockTest, PeaksRestartOnlyAfterTheMeterRead) {
    Fill(0.25f, -0.5f);
    // Indices 100 and 101 are the left and right samples of frame 50. Peaks are magnitudes, so
    // -0.75 gives 0.75, and the NaN must leave the right peak at 0.5.
    rec.m_pfBlock[100] = -0.75f;
    rec.m_pfBlock[101] = std::numeric_limits<float>::quiet_NaN();
    Process();  // the handshake starts at 1: a restart, no stale 0.0 survives
    EXPECT_EQ(rec.m_bPeaksRead, 0);
    EXPECT_EQ(rec.m_fPeak[0], 0.75f);
    EXPECT_EQ(rec.m_fPeak[1], 0.5f);

    Fill(0.1f, -0.6f);  // not read yet: peaks only grow
    Process();
    EXPECT_EQ(rec.m_fPeak[0], 0.75f);
    EXPECT_EQ(rec.m_fPeak[1], 0.6f);

    // Setting the flag by hand plays the meter's part; the next block then replaces the peaks, so
    // left falls from 0.75 to 0.1.
    rec.m_bPeaksRead = 1;  // the meter read them
    Fill(0.1f, 0.2f);
    Process();
    EXPECT_EQ(rec.m_fPeak[0], 0.1f);
    EXPECT_EQ(rec.m_fPeak[1], 0.2f);
    EXPECT_EQ(rec.m_bPeaksRead, 0);
}

TEST_F(ProcessBlockTest, EachBlockGoesToTheDisplayWithItsOwnPeaks) {
    float peak[2];
    std::vector<float> shown(4096);
    Fill(0.25f, -0.5f);
    rec.m_pfBlock[100] = -0.75f;
    rec.m_pfBlock[101] = std::numeric_limits<float>::quiet_NaN();
    Process();
    ASSERT_EQ(rec.m_blockHistory.TakeAt(INT64_MAX, shown.data(), 4096, peak), 1);
    EXPECT_EQ(peak[0], 0.75f);
    EXPECT_EQ(peak[1], 0.5f);

    // The running peaks keep growing until read; the block's own are its alone.
    Fill(0.1f, -0.6f);
    Process();
    EXPECT_EQ(rec.m_fPeak[0], 0.75f);
    EXPECT_EQ(rec.m_fPeak[1], 0.6f);
    ASSERT_EQ(rec.m_blockHistory.TakeAt(INT64_MAX, shown.data(), 4096, peak), 1);
    EXPECT_EQ(peak[0], 0.1f);
    EXPECT_EQ(peak[1], 0.6f);
    EXPECT_EQ(shown[0], 0.1f);
    EXPECT_EQ(rec.m_bPeaksRead, 0) << "taking blocks is not the meter's read";
}

TEST_F(ProcessBlockTest, CalibrationMeasuresThenTheNextBlockIsCorrected) {
    Fill(0.25f, 0.0f);
    // The request is one-shot: the block that measures the offsets also clears it.
    rec.m_bCalibrateDc = 1;
    Process();
    EXPECT_EQ(rec.m_fDcOffset[0], 0.25f);
    EXPECT_EQ(rec.m_fDcOffset[1], 0.0f);
    EXPECT_EQ(rec.m_bCalibrateDc, 0);
    EXPECT_EQ(rec.m_pfBlock[0], 0.25f);  // the measured block keeps its offset
    EXPECT_EQ(rec.m_fPeak[0], 0.25f);

    // The stored offset now applies: 0.25 - 0.25 = 0.0 on the left.
    Fill(0.25f, 0.0f);
    Process();
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(rec.m_pfBlock[2 * i], 0.0f) << i;

    // The display's copy is the corrected block.
    std::vector<float> shown(4096, 1.0f);
    float peak[2];
    // Neither block was taken before, so more than one may be waiting; the 1.0 prefill shows that
    // the 0.0 was really copied.
    ASSERT_GT(rec.m_blockHistory.TakeAt(INT64_MAX, shown.data(), 4096, peak), 0);
    EXPECT_EQ(shown[0], 0.0f);
}

TEST_F(ProcessBlockTest, NothingIsWrittenOrCountedWhileNotRecording) {
    Fill(0.5f, -0.5f);
    Process();
    EXPECT_EQ(rec.m_nFramesWritten, 0);
    EXPECT_EQ(rec.SecondsQueued(), 0.0);  // nothing went on its way to the disk
    EXPECT_EQ(rec.m_pfBlock[0], 0.5f);  // offsets 0.0: the block passes unchanged
}

}  // namespace
