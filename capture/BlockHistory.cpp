#include "capture/BlockHistory.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace qh {

namespace {

// The larger of two peaks, with the meter's rule that only a strictly larger value replaces.
inline void Raise(float& peak, float v) {
    if (v > peak)
        peak = v;
}

}  // namespace

std::int64_t CBlockHistory::SteadyNow(void*) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CBlockHistory::Resize(int nMaxFrames, int nChannels, int nSampleRate) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nWritten = 0;
    m_nTaken = 0;
    m_bHaveDue = false;
    m_nLastDueNs = 0;
    for (float& c : m_fCarry)
        c = kNoPeak;
    m_nMaxFloats = 0;
    RestartWait();
    if (nMaxFrames <= 0 || nChannels <= 0 || nSampleRate <= 0)
        return false;
    m_nChannels = nChannels;
    m_nSampleRate = nSampleRate;
    try {
        m_data.assign(static_cast<std::size_t>(kEntries) * static_cast<std::size_t>(nMaxFrames) *
                          static_cast<std::size_t>(nChannels),
                      0.0f);
    } catch (const std::bad_alloc&) {
        m_data.clear();
        return false;
    }
    m_nMaxFloats = nMaxFrames * nChannels;
    return true;
}

void CBlockHistory::SetClock(NowFn pfnNow, void* pUser) {
    m_pfnNow = pfnNow != nullptr ? pfnNow : &SteadyNow;
    m_pNowUser = pUser;
    RestartWait();
}

void CBlockHistory::PublishAt(std::int64_t nowNs, const float* pf, int nFrames,
                              const float* pfPeak) {
    float peak[kPeakChannels];
    for (int ch = 0; ch < kPeakChannels; ++ch) {
        peak[ch] = m_fCarry[ch];
        Raise(peak[ch], pfPeak[ch]);
    }
    if (nFrames < 0)
        nFrames = 0;
    const std::int64_t durationNs = static_cast<std::int64_t>(nFrames) * 1000000000 / m_nSampleRate;
    std::int64_t due = nowNs;
    if (m_bHaveDue && m_nLastDueNs + durationNs > due)
        due = m_nLastDueNs + durationNs;
    if (due > nowNs + kMaxAheadNs)
        due = nowNs + kMaxAheadNs;
    // A block left out below still came: the input is not silent.
    m_nNewestDueNs.store(due, std::memory_order_relaxed);

    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock() || m_nMaxFloats == 0) {
        // Left out of the picture, and out of the schedule: the next block takes its slot.
        for (int ch = 0; ch < kPeakChannels; ++ch)
            m_fCarry[ch] = peak[ch];
        return;
    }
    if (m_nWritten - m_nTaken == kEntries) {
        // The display is that far behind: the oldest entry's picture goes, its peaks stay.
        Entry& next = m_entries[(m_nTaken + 1) % kEntries];
        const Entry& oldest = m_entries[m_nTaken % kEntries];
        for (int ch = 0; ch < kPeakChannels; ++ch)
            Raise(next.fPeak[ch], oldest.fPeak[ch]);
        ++m_nTaken;
    }
    Entry& e = m_entries[m_nWritten % kEntries];
    e.nDueNs = due;
    e.nFloats = std::min(nFrames * m_nChannels, m_nMaxFloats);
    std::memcpy(Data(m_nWritten), pf, static_cast<std::size_t>(e.nFloats) * sizeof(float));
    for (int ch = 0; ch < kPeakChannels; ++ch)
        e.fPeak[ch] = peak[ch];
    ++m_nWritten;
    lock.unlock();

    m_bHaveDue = true;
    m_nLastDueNs = due;
    for (float& c : m_fCarry)
        c = kNoPeak;
}

int CBlockHistory::TakeAt(std::int64_t nowNs, float* pf, int nFloats, float* pfPeak) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Due times never decrease, so the entries that have come due are a run from the oldest.
    std::uint64_t end = m_nTaken;
    // With entries due at 10, 20 and 30 ms and nowNs at 25 ms, the run covers two and the third
    // stays pending.
    while (end < m_nWritten && m_entries[end % kEntries].nDueNs <= nowNs)
        ++end;
    const int nDue = static_cast<int>(end - m_nTaken);
    if (nDue == 0)
        return 0;
    float peak[kPeakChannels] = {kNoPeak, kNoPeak};
    for (std::uint64_t i = m_nTaken; i < end; ++i) {
        for (int ch = 0; ch < kPeakChannels; ++ch)
            Raise(peak[ch], m_entries[i % kEntries].fPeak[ch]);
    }
    const Entry& newest = m_entries[(end - 1) % kEntries];
    const int n = std::min(nFloats, newest.nFloats);
    if (n > 0)
        std::memcpy(pf, Data(end - 1), static_cast<std::size_t>(n) * sizeof(float));
    for (int ch = 0; ch < kPeakChannels; ++ch)
        pfPeak[ch] = peak[ch];
    // Moved only after the copy, still under the lock, because taken slots may be reused by the
    // publisher.
    m_nTaken = end;
    return nDue;
}

}  // namespace qh
