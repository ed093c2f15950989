// A collector of the blocks a capture device delivers, for tests of real capture: every block
// and the time it arrived, with space reserved up front.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace qh::test {

struct CBlockLog {
    explicit CBlockLog(int frames, int maxBlocks);

    static void OnBlock(void* user, int* pFrames);
    static void OnDeviceLost(void* user);

    // Waits until n blocks were captured; false on timeout.
    bool WaitForBlocks(std::size_t n, std::chrono::milliseconds timeout);
    bool WaitForLoss(std::chrono::milliseconds timeout);
    // Waits until the held-up block's callback began; the block's index, or -1 on timeout.
    int WaitForStall(std::chrono::milliseconds timeout);
    std::size_t Blocks();

    // The first block from `from` on whose left peak exceeds level, or -1.
    int FirstBlockAbove(float level, std::size_t from = 0);
    float Peak(std::size_t first, std::size_t count, int channel);
    double Rms(std::size_t first, std::size_t count, int channel);
    // From the positive-going zero crossings of a channel over the blocks.
    double Frequency(std::size_t first, std::size_t count, int channel, int rate);
    // Seconds between the arrival of two blocks.
    double SecondsBetween(std::size_t a, std::size_t b);
    // The longest wait between two neighbouring blocks of a run.
    double LongestGap(std::size_t first, std::size_t count);

    const int frames;
    std::vector<float> block;  // the float block the capture device fills
    // The first block at or after stallAtBlock is held up for stallMs, once: a block that came
    // before the test set it (they come in bursts) does not make the stall go missing.
    std::atomic<int> stallAtBlock{-1};
    std::atomic<int> stallMs{0};
    std::atomic<int> stalledAt{-1};  // the block that was held up
    std::atomic<int> lostNotices{0};
    std::atomic<int> blocksAfterLoss{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<float> m_samples;
    std::vector<std::chrono::steady_clock::time_point> m_times;
    std::size_t m_maxBlocks;
};

}  // namespace qh::test
