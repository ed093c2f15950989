/*
 * Stores the blocks and arrival times that a capture device reports through static callbacks, and
 * lets a test wait for them and then measure level, pitch and timing. The callbacks find the log
 * through the user pointer; one mutex guards the vectors and one condition variable wakes the
 * waits. The measuring methods do not check their block indexes, so wait for the blocks first;
 * those that read samples also need every stored block to have exactly `frames` frames.
 */
#include "tests/support/BlockLog.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace qh::test {

CBlockLog::CBlockLog(int nFrames, int maxBlocks)
    : frames(nFrames),
      block(static_cast<std::size_t>(nFrames) * 2),
      m_maxBlocks(static_cast<std::size_t>(maxBlocks)) {
    // With the space reserved, storing up to maxBlocks full blocks needs no allocation inside the
    // callback.
    m_samples.reserve(m_maxBlocks * block.size());
    m_times.reserve(m_maxBlocks);
}

void CBlockLog::OnBlock(void* user, int* pFrames) {
    auto* log = static_cast<CBlockLog*>(user);
    if (log->lostNotices > 0)
        ++log->blocksAfterLoss;
    // Index of this block. Once the log is full it stays at maxBlocks and the block is dropped,
    // yet a stall can still trigger.
    std::size_t n;
    {
        std::lock_guard<std::mutex> lk(log->m_mutex);
        n = log->m_times.size();
        if (n < log->m_maxBlocks) {
            log->m_samples.insert(log->m_samples.end(), log->block.begin(),
                                  log->block.begin() + 2 * *pFrames);
            log->m_times.push_back(std::chrono::steady_clock::now());
        }
    }
    int at = log->stallAtBlock.load();
    // Swapping the target for -1 makes the stall happen once; if the test set a different target
    // since the load, the swap fails and that target stays.
    if (at >= 0 && static_cast<int>(n) >= at && log->stallAtBlock.compare_exchange_strong(at, -1)) {
        {
            std::lock_guard<std::mutex> lk(log->m_mutex);
            log->stalledAt = static_cast<int>(n);
        }
        // Woken before the sleep and outside the lock, so the test learns of the stall while it
        // lasts and can read the log meanwhile.
        log->m_cv.notify_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(log->stallMs));
        return;
    }
    log->m_cv.notify_all();
}

void CBlockLog::OnDeviceLost(void* user) {
    auto* log = static_cast<CBlockLog*>(user);
    {
        // Counted under the mutex, so a waiter cannot miss the notice between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lk(log->m_mutex);
        ++log->lostNotices;
    }
    log->m_cv.notify_all();
}

bool CBlockLog::WaitForBlocks(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_cv.wait_for(lk, timeout, [&] { return m_times.size() >= n; });
}

int CBlockLog::WaitForStall(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(m_mutex);
    m_cv.wait_for(lk, timeout, [&] { return stalledAt >= 0; });
    return stalledAt;
}

bool CBlockLog::WaitForLoss(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_cv.wait_for(lk, timeout, [&] { return lostNotices > 0; });
}

std::size_t CBlockLog::Blocks() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_times.size();
}

int CBlockLog::FirstBlockAbove(float level, std::size_t from) {
    std::lock_guard<std::mutex> lk(m_mutex);
    for (std::size_t b = from; b < m_times.size(); ++b)
        for (int i = 0; i < frames; ++i)
            if (std::fabs(m_samples[(b * frames + i) * 2]) > level)
                return static_cast<int>(b);
    return -1;
}

float CBlockLog::Peak(std::size_t first, std::size_t count, int channel) {
    std::lock_guard<std::mutex> lk(m_mutex);
    float peak = 0.0f;
    for (std::size_t i = first * frames; i < (first + count) * frames; ++i)
        peak = std::max(peak, std::fabs(m_samples[2 * i + channel]));
    return peak;
}

double CBlockLog::Rms(std::size_t first, std::size_t count, int channel) {
    std::lock_guard<std::mutex> lk(m_mutex);
    double sum = 0.0;
    for (std::size_t i = first * frames; i < (first + count) * frames; ++i)
        sum += double(m_samples[2 * i + channel]) * m_samples[2 * i + channel];
    return std::sqrt(sum / (double(count) * frames));
}

double CBlockLog::Frequency(std::size_t first, std::size_t count, int channel, int rate) {
    std::lock_guard<std::mutex> lk(m_mutex);
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (std::size_t i = first * frames + 1; i < (first + count) * frames; ++i) {
        const float a = m_samples[2 * (i - 1) + channel], b = m_samples[2 * i + channel];
        if (a < 0.0f && b >= 0.0f) {
            // Straight line between the two samples: from a = -0.25 to b = 0.75 the crossing lies
            // 0.25 of a frame after i - 1.
            const double at = double(i - 1) + a / double(a - b);
            if (firstCrossing < 0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // n crossings enclose n - 1 periods: 11 crossings spread over 441 frames at 44100 Hz give 10 *
    // 44100 / 441 = 1000 Hz.
    return (crossings - 1) * rate / (lastCrossing - firstCrossing);
}

double CBlockLog::SecondsBetween(std::size_t a, std::size_t b) {
    std::lock_guard<std::mutex> lk(m_mutex);
    return std::chrono::duration<double>(m_times[b] - m_times[a]).count();
}

double CBlockLog::LongestGap(std::size_t first, std::size_t count) {
    std::lock_guard<std::mutex> lk(m_mutex);
    double longest = 0.0;
    // Starts at the second block, so the wait before the run is left out and a single block gives
    // 0.
    for (std::size_t b = first + 1; b < first + count; ++b)
        longest =
            std::max(longest, std::chrono::duration<double>(m_times[b] - m_times[b - 1]).count());
    return longest;
}

}  // namespace qh::test
