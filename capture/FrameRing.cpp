/*
 * Moves frames between one writing and one reading thread without a lock, through a fixed block of
 * storage. Both positions are running counts: their difference is the fill, and each modulo the
 * capacity is a slot, so the capacity must be above zero. A side stores its own count only after
 * its copy is done.
 */
#include "capture/FrameRing.h"

#include <algorithm>
#include <cstring>

namespace qh {

CFrameRing::CFrameRing(std::size_t capacityFrames, std::size_t bytesPerFrame)
    : m_capacity(capacityFrames),
      m_bytesPerFrame(bytesPerFrame),
      m_data(capacityFrames * bytesPerFrame) {}

std::size_t CFrameRing::Write(const void* src, std::size_t frames) {
    const std::uint64_t w = m_written.load(std::memory_order_relaxed);
    const std::uint64_t r = m_read.load(std::memory_order_acquire);
    const std::size_t space = m_capacity - static_cast<std::size_t>(w - r);
    const std::size_t n = std::min(frames, space);
    // With a capacity of 480, 900 written and 700 read, 200 more frames start at slot 420: 60 fit
    // before the end, 140 go to the front.
    const std::size_t at = static_cast<std::size_t>(w % m_capacity);
    const std::size_t first = std::min(n, m_capacity - at);
    const auto* in = static_cast<const unsigned char*>(src);
    std::memcpy(&m_data[at * m_bytesPerFrame], in, first * m_bytesPerFrame);
    if (n > first)
        std::memcpy(m_data.data(), in + first * m_bytesPerFrame, (n - first) * m_bytesPerFrame);
    m_written.store(w + n, std::memory_order_release);
    return n;
}

std::size_t CFrameRing::Read(void* dst, std::size_t frames) {
    const std::uint64_t r = m_read.load(std::memory_order_relaxed);
    const std::uint64_t w = m_written.load(std::memory_order_acquire);
    const std::size_t n = std::min(frames, static_cast<std::size_t>(w - r));
    const std::size_t at = static_cast<std::size_t>(r % m_capacity);
    const std::size_t first = std::min(n, m_capacity - at);
    auto* out = static_cast<unsigned char*>(dst);
    std::memcpy(out, &m_data[at * m_bytesPerFrame], first * m_bytesPerFrame);
    if (n > first)
        std::memcpy(out + first * m_bytesPerFrame, m_data.data(), (n - first) * m_bytesPerFrame);
    // Release gives the copied slots back; stored any earlier, the producer could overwrite frames
    // still being copied.
    m_read.store(r + n, std::memory_order_release);
    return n;
}

std::size_t CFrameRing::Available() const {
    return static_cast<std::size_t>(m_written.load(std::memory_order_acquire) -
                                    m_read.load(std::memory_order_relaxed));
}

void CFrameRing::Discard() {
    // Frames written after this load stay for the next Read.
    m_read.store(m_written.load(std::memory_order_acquire), std::memory_order_release);
}

}  // namespace qh
