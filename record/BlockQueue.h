// The processed blocks on their way from the capture thread to the writer thread, as the 16-bit
// samples the file gets: a queue of fixed-size blocks, allocated once, with one producer and
// one consumer.
//
// Hand-off: the producer fills the block Reserve() gave it and then publishes it by advancing
// the head (release); the consumer reads the block at Tail() after seeing the head beyond it
// (acquire) and frees it by advancing the tail (release), which the producer reads (acquire)
// before it counts the queue as full or not. Indices only grow (64 bits do not wrap).
//
// Memory: the queue's positions map to storage slots, and a freed slot goes on a stack that the
// producer takes from first. So a writer that keeps up cycles through a handful of slots, and
// the pages of the rest are only touched (made resident) when a stalled disk needs them; the
// slots kept before Record are resident because they hold sound. The stack is lock-free with
// any number of threads freeing and only the producer taking, which needs no ABA guard.
//
// Between recordings the consumer's side belongs to the producer, which drops the oldest blocks
// itself so that only the blocks kept before Record remain; TakeTail() and ReleaseTail() move
// that side between the two under a lock no one holds for longer than a few index updates.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qh {

class CBlockQueue {
public:
    // Slots of nBlockFrames interleaved frames of nChannels 16-bit samples. Not while either
    // side runs.
    void Allocate(std::size_t nSlots, int nBlockFrames, int nChannels);
    // Empties the queue (a new device: nothing from before it may reach a file). Not while
    // either side runs.
    void Clear();
    std::size_t Capacity() const { return m_nSlots; }
    // What the queue reserved; how much of it is resident depends on how it was used.
    std::size_t Bytes() const { return m_nSlots * m_nSlotValues * sizeof(std::int16_t); }
    // How many different slots have held a block since the last Allocate: the most that is
    // resident.
    std::size_t SlotsEverUsed() const { return m_nSlotsEverUsed.load(std::memory_order_relaxed); }

    // ---- Producer (capture thread) ----
    // The block to fill next (room for the block's frames), or nullptr when the queue is full
    // (the writer is behind). Between recordings the oldest blocks are first dropped down to
    // nKeepBlocks - 1. Asking again before Commit gives the same block.
    std::int16_t* Reserve(std::size_t nKeepBlocks);
    // Publishes the reserved block with its first nFrames frames as the newest. nGapBefore:
    // frames of sound lost just before it (a full queue, the device's own losses), which the
    // file gets as silence in front of the block so that it keeps its time.
    // nFirstFrame: the block's place in the capture stream, for a reader that cuts at a frame.
    void Commit(int nFrames, std::uint64_t nGapBefore = 0, std::int64_t nFirstFrame = 0);
    // Reserve, copy and Commit in one. False when the queue is full: the block is not queued.
    bool Push(const std::int16_t* psFrames, int nFrames, std::size_t nKeepBlocks);

    // ---- Hand-over of the consumer's side (UI thread) ----
    // The writer takes the queue with at most nKeepBlocks of the kept blocks in front of what
    // comes next. Returns the frames of the blocks kept.
    std::uint64_t TakeTail(std::size_t nKeepBlocks);
    // Back to the producer: between recordings it drops what it does not keep.
    void ReleaseTail();

    // ---- Consumer (writer thread, while it holds the tail) ----
    std::uint64_t Head() const { return m_head.load(std::memory_order_acquire); }
    std::uint64_t Tail() const { return m_tail.load(std::memory_order_acquire); }
    // The block at index (Tail() <= index < Head()).
    const std::int16_t* Frames(std::uint64_t index) const {
        return SlotData(m_slotOf[index % m_nSlots]);
    }
    int FrameCount(std::uint64_t index) const { return m_nFrames[index % m_nSlots]; }
    std::uint64_t GapBefore(std::uint64_t index) const { return m_nGapBefore[index % m_nSlots]; }
    std::int64_t FirstFrame(std::uint64_t index) const { return m_nFirstFrame[index % m_nSlots]; }
    void Pop();
    // Waits until nBlocks blocks from nFrom on are in, Wake() was called, or the timeout passed.
    // The writer takes what has come in batches of about a second, so that it wakes about once
    // a second rather than once per block or per burst of capture.
    void WaitForData(std::uint64_t nFrom, std::uint64_t nBlocks, int nTimeoutMs);
    // Producer, after a push that completes the batch the consumer waits for: wakes it.
    // Lock-free; a wake-up lost to the race with the consumer's check is made good by the
    // next block's.
    void Notify() { m_ready.notify_one(); }
    // Any other thread (a stop, a test waiting for the file): the consumer wakes now, whatever
    // it waits for, and takes every block there is.
    void Wake();

private:
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

    std::int16_t* SlotData(std::uint32_t slot) const {
        return m_samples.get() + static_cast<std::size_t>(slot) * m_nSlotValues;
    }
    // The blocks from the tail up to newTail leave the queue (not by the consumer).
    void DropTo(std::uint64_t newTail);
    void FreeSlot(std::uint32_t slot);
    std::uint32_t TakeFreeSlot();  // producer only

    // Left uninitialised: a page is touched when a slot on it first holds a block.
    std::unique_ptr<std::int16_t[]> m_samples;
    std::vector<std::uint32_t> m_slotOf;  // queue position -> storage slot
    std::vector<int> m_nFrames;           // queue position -> frames of its block
    std::vector<std::uint64_t> m_nGapBefore;  // queue position -> frames lost before its block
    std::vector<std::int64_t> m_nFirstFrame;  // queue position -> its first frame's place
    std::unique_ptr<std::atomic<std::uint32_t>[]> m_nextFree;  // the free stack's links
    std::atomic<std::uint32_t> m_freeTop{kNoSlot};
    std::uint32_t m_reserved = kNoSlot;  // producer's
    std::atomic<std::size_t> m_nSlotsEverUsed{0};
    std::uint32_t m_nNeverUsedFrom = 0;  // producer's: slots from here on have held nothing
    std::size_t m_nSlots = 1;
    std::size_t m_nSlotValues = 0;
    int m_nBlockFrames = 0;
    int m_nChannels = 2;
    std::atomic<std::uint64_t> m_head{0};
    std::atomic<std::uint64_t> m_tail{0};
    // The producer drops old blocks only while it owns the tail, and only under this lock.
    std::mutex m_tailMutex;
    std::atomic<bool> m_bTailToWriter{false};
    // The first block after the last one that could not be queued: nothing before it may be
    // written in front of it.
    std::atomic<std::uint64_t> m_nContinuousFrom{0};
    std::mutex m_waitMutex;
    std::condition_variable m_ready;
    bool m_bWoken = false;  // under m_waitMutex
};

}  // namespace qh
