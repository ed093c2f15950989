#include "record/BlockQueue.h"

#include <chrono>
#include <cstring>

namespace qh {

void CBlockQueue::Allocate(std::size_t nSlots, int nBlockFrames, int nChannels) {
    m_nSlots = nSlots > 0 ? nSlots : 1;
    m_nBlockFrames = nBlockFrames;
    m_nChannels = nChannels;
    m_nSlotFloats = static_cast<std::size_t>(nBlockFrames) * static_cast<std::size_t>(nChannels);
    // Every page is touched now, so the first recording does not fault them in on the way.
    m_frames.assign(m_nSlots * m_nSlotFloats, 0.0f);
    m_nFrames.assign(m_nSlots, 0);
    Clear();
}

void CBlockQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_tailMutex);
    m_head.store(0);
    m_tail.store(0);
    m_nContinuousFrom.store(0);
}

bool CBlockQueue::Push(const float* pfFrames, int nFrames, std::size_t nKeepBlocks) {
    if (m_nSlotFloats == 0)
        return false;
    const std::uint64_t head = m_head.load(std::memory_order_relaxed);
    if (!m_bTailToWriter.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(m_tailMutex);
        if (!m_bTailToWriter.load(std::memory_order_relaxed)) {
            const std::uint64_t keep = nKeepBlocks > 0 ? nKeepBlocks - 1 : 0;
            if (head - m_tail.load(std::memory_order_relaxed) > keep)
                m_tail.store(head - keep, std::memory_order_relaxed);
        }
    }
    if (head - m_tail.load(std::memory_order_acquire) >= m_nSlots) {
        m_nContinuousFrom.store(head, std::memory_order_relaxed);
        return false;
    }
    if (nFrames < 0)
        nFrames = 0;
    if (nFrames > m_nBlockFrames)
        nFrames = m_nBlockFrames;
    std::memcpy(&m_frames[(head % m_nSlots) * m_nSlotFloats], pfFrames,
                sizeof(float) * static_cast<std::size_t>(nFrames) *
                    static_cast<std::size_t>(m_nChannels));
    m_nFrames[head % m_nSlots] = nFrames;
    m_head.store(head + 1, std::memory_order_release);
    return true;
}

std::uint64_t CBlockQueue::TakeTail(std::size_t nKeepBlocks) {
    std::lock_guard<std::mutex> lock(m_tailMutex);
    const std::uint64_t head = m_head.load(std::memory_order_acquire);
    std::uint64_t tail = m_tail.load(std::memory_order_relaxed);
    if (head - tail > nKeepBlocks)
        tail = head - nKeepBlocks;
    const std::uint64_t continuous = m_nContinuousFrom.load(std::memory_order_relaxed);
    if (tail < continuous)
        tail = continuous;
    m_tail.store(tail, std::memory_order_release);
    m_bTailToWriter.store(true, std::memory_order_release);
    std::uint64_t frames = 0;
    for (std::uint64_t i = tail; i < head; ++i)
        frames += static_cast<std::uint64_t>(FrameCount(i));
    return frames;
}

void CBlockQueue::ReleaseTail() {
    std::lock_guard<std::mutex> lock(m_tailMutex);
    m_bTailToWriter.store(false, std::memory_order_release);
}

void CBlockQueue::WaitForData(std::uint64_t nFrom, std::uint64_t nBlocks, int nTimeoutMs) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_ready.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] {
        return m_bWoken || m_head.load(std::memory_order_acquire) >= nFrom + nBlocks;
    });
    m_bWoken = false;
}

void CBlockQueue::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_bWoken = true;
    }
    m_ready.notify_one();
}

}  // namespace qh
