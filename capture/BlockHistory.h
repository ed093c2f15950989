// Hands processed blocks from the capture thread to the display thread, paced in time. A large
// capture period delivers several blocks back to back; shown as they come, the meter and the
// spectrum would stand still for a few frames and then jump. So every block gets a due time:
// one block duration after the previous block's, but never before it arrived and never more
// than kMaxAheadNs after it. Blocks that arrive evenly are due at once; a burst is spread over
// the time until the next one; a device clock running a little fast cannot make the delay grow
// past the cap.
//
// The capture thread never waits: publishing only tries the lock, and a block that finds it
// taken is left out of the picture, its peaks carried into the next block that gets in. A full
// history folds its oldest entry's peaks into the next one before reusing it, so a display that
// falls behind (or is not drawing at all) still sees every peak. Everything is sized once.
//
// The history also says when the newest block was due, so that the display can tell an input
// that has stopped delivering from one that delivers in bursts: a burst is due block by block.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qh {

class CBlockHistory {
public:
    static constexpr int kEntries = 8;         // a burst of four and room to spare
    static constexpr int kPeakChannels = 2;    // peaks are kept for the first two channels
    static constexpr float kNoPeak = -100.0f;  // below any magnitude: nothing to show
    static constexpr std::int64_t kMaxAheadNs = 200000000;

    // Nanoseconds on a monotonic scale of the caller's choosing.
    using NowFn = std::int64_t (*)(void* pUser);

    // Before either side runs: room for nMaxFrames frames of nChannels samples at nSampleRate
    // per block; of a longer block only its first nMaxFrames frames are kept (its due time
    // still counts its whole length). Forgets every entry. False when the memory cannot be had.
    bool Resize(int nMaxFrames, int nChannels, int nSampleRate);
    // Before either side runs: the time source of Publish and Take (null: the steady clock).
    // The wait for a first block counts from then.
    void SetClock(NowFn pfnNow, void* pUser);
    std::int64_t Now() const { return m_pfnNow(m_pNowUser); }

    // Any thread: when the newest block published is due (or was). Before any block, and after
    // RestartWait, the time of that call (or of Resize or SetClock): an input just opened has
    // not fallen silent yet.
    std::int64_t NewestDueNs() const { return m_nNewestDueNs.load(std::memory_order_relaxed); }
    // Any thread, as the input opens (again): the wait for its first block counts from now.
    void RestartWait() { m_nNewestDueNs.store(Now(), std::memory_order_relaxed); }

    // Capture thread (one publisher at a time): the block just processed, nFrames frames, and
    // its own per-channel peaks (linear magnitudes, kNoPeak when it has none). Never waits.
    void Publish(const float* pf, int nFrames, const float* pfPeak) {
        PublishAt(Now(), pf, nFrames, pfPeak);
    }
    void PublishAt(std::int64_t nowNs, const float* pf, int nFrames, const float* pfPeak);

    // Display thread: of the entries that came due since the last call, copies the newest one's
    // block into pf (nFloats at most) and gives in pfPeak the largest peaks among them all.
    // Returns how many came due; with 0, pf and pfPeak are left as they were.
    int Take(float* pf, int nFloats, float* pfPeak) { return TakeAt(Now(), pf, nFloats, pfPeak); }
    int TakeAt(std::int64_t nowNs, float* pf, int nFloats, float* pfPeak);

private:
    struct Entry {
        std::int64_t nDueNs = 0;
        int nFloats = 0;
        float fPeak[kPeakChannels] = {kNoPeak, kNoPeak};
    };
    static std::int64_t SteadyNow(void*);
    float* Data(std::uint64_t n) {
        return m_data.data() + (n % kEntries) * static_cast<std::size_t>(m_nMaxFloats);
    }

    NowFn m_pfnNow = &SteadyNow;
    void* m_pNowUser = nullptr;
    int m_nMaxFloats = 0;
    int m_nChannels = 2;
    int m_nSampleRate = 44100;

    // The publisher's own: the due time it gave last, and peaks of blocks that found the lock
    // taken.
    bool m_bHaveDue = false;
    std::int64_t m_nLastDueNs = 0;
    float m_fCarry[kPeakChannels] = {kNoPeak, kNoPeak};

    // Under m_mutex: entries m_nTaken .. m_nWritten - 1 have not come due to the display yet.
    std::mutex m_mutex;
    std::vector<float> m_data;  // kEntries blocks of m_nMaxFloats
    Entry m_entries[kEntries];
    std::uint64_t m_nWritten = 0;
    std::uint64_t m_nTaken = 0;

    // Written by the publisher (and RestartWait), read by the display.
    std::atomic<std::int64_t> m_nNewestDueNs{0};
};

}  // namespace qh
