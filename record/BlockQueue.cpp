/*
 * Passes fixed-size blocks of 16-bit samples from one producer to one consumer, through positions
 * that map to separately recycled storage slots. The producer calls Reserve, fills the block and
 * calls Commit; the consumer reads between tail and head and calls Pop. Head and tail are running
 * counts, taken modulo the slot count only to index the per-position arrays. TakeTail and
 * ReleaseTail switch whether Reserve may drop old blocks or leaves the tail to the consumer.
 */
#include "record/BlockQueue.h"

#include <chrono>
#include <cstring>

namespace qh {

void CBlockQueue::Allocate(std::size_t nSlots, int nBlockFrames, int nChannels) {
    // At least one slot, because positions are taken modulo this count.
    m_nSlots = nSlots > 0 ? nSlots : 1;
    m_nBlockFrames = nBlockFrames;
    m_nChannels = nChannels;
    m_nSlotValues = static_cast<std::size_t>(nBlockFrames) * static_cast<std::size_t>(nChannels);
    // Not zeroed: zeroing would make every page resident at once, and no slot is read before a
    // block was written into it.
    m_samples.reset(new std::int16_t[m_nSlots * m_nSlotValues]);
    m_slotOf.assign(m_nSlots, kNoSlot);
    m_nFrames.assign(m_nSlots, 0);
    m_nGapBefore.assign(m_nSlots, 0);
    m_nFirstFrame.assign(m_nSlots, 0);
    m_nextFree.reset(new std::atomic<std::uint32_t>[m_nSlots]);
    Clear();
}

void CBlockQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_tailMutex);
    m_head.store(0);
    m_tail.store(0);
    m_nContinuousFrom.store(0);
    m_freeTop.store(kNoSlot);
    m_reserved = kNoSlot;
    // The slots used so far are taken again first: their pages are resident already.
    m_nNeverUsedFrom = 0;
}

void CBlockQueue::FreeSlot(std::uint32_t slot) {
    std::uint32_t top = m_freeTop.load(std::memory_order_relaxed);
    do {
        // The link is written before the exchange publishes the slot with release, so the
        // producer's acquire sees it. A failed exchange reloads top, and the link is then written
        // again.
        m_nextFree[slot].store(top, std::memory_order_relaxed);
    } while (!m_freeTop.compare_exchange_weak(top, slot, std::memory_order_release,
                                              std::memory_order_relaxed));
}

std::uint32_t CBlockQueue::TakeFreeSlot() {
    // Only this thread takes from the stack, so the slot on top stays there until this thread
    // takes it: its link cannot change under us (no ABA).
    std::uint32_t top = m_freeTop.load(std::memory_order_acquire);
    while (top != kNoSlot) {
        const std::uint32_t next = m_nextFree[top].load(std::memory_order_relaxed);
        if (m_freeTop.compare_exchange_weak(top, next, std::memory_order_acquire,
                                            std::memory_order_acquire))
            return top;
    }
    // Untouched slots are handed out in index order, and only when the stack is empty.
    if (m_nNeverUsedFrom < m_nSlots) {
        const std::uint32_t slot = m_nNeverUsedFrom++;
        if (m_nNeverUsedFrom > m_nSlotsEverUsed.load(std::memory_order_relaxed))
            m_nSlotsEverUsed.store(m_nNeverUsedFrom, std::memory_order_relaxed);
        return slot;
    }
    return kNoSlot;
}

void CBlockQueue::DropTo(std::uint64_t newTail) {
    const std::uint64_t tail = m_tail.load(std::memory_order_relaxed);
    for (std::uint64_t i = tail; i < newTail; ++i)
        FreeSlot(m_slotOf[i % m_nSlots]);
    // The slots are on the stack before the tail says they are free.
    m_tail.store(newTail, std::memory_order_release);
}

std::int16_t* CBlockQueue::Reserve(std::size_t nKeepBlocks) {
    if (m_nSlotValues == 0)
        return nullptr;
    // A block reserved but not yet committed is handed out again, without dropping more or taking
    // a second slot.
    if (m_reserved != kNoSlot)
        return SlotData(m_reserved);
    const std::uint64_t head = m_head.load(std::memory_order_relaxed);
    if (!m_bTailToWriter.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(m_tailMutex);
        // Asked again under the lock: TakeTail may have handed the tail over since the first look.
        if (!m_bTailToWriter.load(std::memory_order_relaxed)) {
            // One less than asked for, since the block about to be committed counts too. With
            // nKeepBlocks 5 and head 20, the tail moves to 16; after Commit, blocks 16 to 20
            // remain.
            const std::uint64_t keep = nKeepBlocks > 0 ? nKeepBlocks - 1 : 0;
            if (head - m_tail.load(std::memory_order_relaxed) > keep)
                DropTo(head - keep);
        }
    }
    if (head - m_tail.load(std::memory_order_acquire) >= m_nSlots) {
        // Position head goes to the next block that does get in, so continuous sound starts there.
        m_nContinuousFrom.store(head, std::memory_order_relaxed);
        return nullptr;
    }
    // Fewer blocks are queued than there are slots, and every slot of a block that left the
    // queue is on the stack by now: there is a free one.
    m_reserved = TakeFreeSlot();
    return m_reserved != kNoSlot ? SlotData(m_reserved) : nullptr;
}

void CBlockQueue::Commit(int nFrames, std::uint64_t nGapBefore, std::int64_t nFirstFrame) {
    if (m_reserved == kNoSlot)
        return;
    if (nFrames < 0)
        nFrames = 0;
    if (nFrames > m_nBlockFrames)
        nFrames = m_nBlockFrames;
    const std::uint64_t head = m_head.load(std::memory_order_relaxed);
    // The position's entries are all filled before the release store of head, which makes them and
    // the samples visible to the consumer.
    m_slotOf[head % m_nSlots] = m_reserved;
    m_nFrames[head % m_nSlots] = nFrames;
    m_nGapBefore[head % m_nSlots] = nGapBefore;
    m_nFirstFrame[head % m_nSlots] = nFirstFrame;
    m_reserved = kNoSlot;
    m_head.store(head + 1, std::memory_order_release);
}

bool CBlockQueue::Push(const std::int16_t* psFrames, int nFrames, std::size_t nKeepBlocks) {
    std::int16_t* slot = Reserve(nKeepBlocks);
    if (slot == nullptr)
        return false;
    if (nFrames < 0)
        nFrames = 0;
    // Limited before the copy, which would otherwise run past the slot; the limit in Commit comes
    // too late for that.
    if (nFrames > m_nBlockFrames)
        nFrames = m_nBlockFrames;
    std::memcpy(slot, psFrames,
                sizeof(std::int16_t) * static_cast<std::size_t>(nFrames) *
                    static_cast<std::size_t>(m_nChannels));
    Commit(nFrames);
    return true;
}

// Needs a non-empty queue, as nothing here compares the tail with the head. The slot is freed
// before the tail moves, so a producer that sees the room also finds the slot.
void CBlockQueue::Pop() {
    const std::uint64_t tail = m_tail.load(std::memory_order_relaxed);
    FreeSlot(m_slotOf[tail % m_nSlots]);
    m_tail.store(tail + 1, std::memory_order_release);
}

std::uint64_t CBlockQueue::TakeTail(std::size_t nKeepBlocks) {
    std::lock_guard<std::mutex> lock(m_tailMutex);
    const std::uint64_t head = m_head.load(std::memory_order_acquire);
    std::uint64_t tail = m_tail.load(std::memory_order_relaxed);
    if (head - tail > nKeepBlocks)
        tail = head - nKeepBlocks;
    const std::uint64_t continuous = m_nContinuousFrom.load(std::memory_order_relaxed);
    // A loss overrides the number to keep: with head 20, 5 blocks to keep and a loss at 17, the
    // tail goes from 15 to 17 and the frames of 17 to 19 are counted.
    if (tail < continuous)
        tail = continuous;
    if (tail > m_tail.load(std::memory_order_relaxed))
        DropTo(tail);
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
        // Waiting for 3 blocks from 40 ends when head reaches 43, as head is one past the newest
        // block.
        return m_bWoken || m_head.load(std::memory_order_acquire) >= nFrom + nBlocks;
    });
    // Cleared however the wait ended, so a Wake ends one wait at most.
    m_bWoken = false;
}

void CBlockQueue::Wake() {
    {
        // Set under the mutex, so it cannot slip in between the consumer's check and its sleep;
        // set before a wait begins, it ends that wait at once.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_bWoken = true;
    }
    m_ready.notify_one();
}

}  // namespace qh
