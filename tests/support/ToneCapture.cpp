/*
 * Starts a capture that delivers its blocks to a log, then works from that log alone: first to
 * find where a tone has become steady, then to measure it. The block index that the wait returns
 * is meant as the start of the range to measure.
 */
#include "tests/support/ToneCapture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "capture/WaveIn.h"

namespace qh::test {

bool StartToneCapture(CWaveIn& waveIn, CBlockLog& log, int device, int bits) {
    waveIn.SetCallback(&CBlockLog::OnBlock, &log);
    waveIn.SetErrorCallback(&CBlockLog::OnDeviceLost, &log);
    waveIn.SetFormat(kToneRate, bits, log.block.data(), log.frames);
    const int opened = waveIn.Open(device);
    EXPECT_EQ(opened, 0) << "device " << device;
    if (opened != 0)
        return false;
    const int started = waveIn.Start();
    EXPECT_EQ(started, 0) << "device " << device;
    return started == 0;
}

int WaitForTone(CBlockLog& log, float level, std::chrono::milliseconds timeout,
                std::size_t from) {
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < until;) {
        // Counted before the search, so that a block arriving during it ends the wait below at
        // once instead of going unnoticed.
        const std::size_t seen = log.Blocks();
        const int b = log.FirstBlockAbove(level, from);
        // Block b + 1 exists once b + 2 blocks are logged: an onset in block 4 needs 6 blocks and
        // gives 5.
        if (b >= 0 && log.WaitForBlocks(b + 2, 1s))
            return b + 1;
        if (b < 0)
            log.WaitForBlocks(seen + 1, 100ms);  // nothing new to look at before the next block
    }
    return -1;
}

void ExpectTone(CBlockLog& log, std::size_t first, std::size_t count, double frequency,
                double amplitude, double tolerance) {
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(log.Peak(first, count, ch), amplitude, tolerance) << "channel " << ch;
        // The RMS of a sine is its peak over the square root of 2, about 0.354 for a peak of 0.5.
        EXPECT_NEAR(log.Rms(first, count, ch), amplitude / std::sqrt(2.0), tolerance)
            << "channel " << ch;
        EXPECT_NEAR(log.Frequency(first, count, ch, kToneRate), frequency, 2.0)
            << "channel " << ch;
    }
}

}  // namespace qh::test
