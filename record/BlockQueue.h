// The processed blocks on their way from the capture thread to the writer thread: a ring of
// fixed-size blocks, allocated once, with one producer and one consumer.
//
// Hand-off: the producer fills the slot at Head() and then publishes it by advancing the head
// (release); the consumer reads the slot at Tail() after seeing the head beyond it (acquire)
// and frees it by advancing the tail (release), which the producer reads (acquire) before it
// reuses the slot. Indices only grow (64 bits do not wrap); a slot is index % capacity.
//
// Between recordings the consumer's side belongs to the producer, which drops the oldest blocks
// itself so that only the blocks kept before Record remain; TakeTail() and ReleaseTail() move
// that side between the two under a lock no one holds for longer than a few index updates.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qh {

class CBlockQueue {
public:
    // Slots of nBlockFrames interleaved frames of nChannels floats. Not while either side runs.
    void Allocate(std::size_t nSlots, int nBlockFrames, int nChannels);
    // Empties the queue (a new device: nothing from before it may reach a file). Not while
    // either side runs.
    void Clear();
    std::size_t Capacity() const { return m_nSlots; }
    std::size_t Bytes() const { return m_frames.size() * sizeof(float); }

    // ---- Producer (capture thread) ----
    // Copies nFrames frames in as the newest block. Between recordings the oldest blocks are
    // first dropped down to nKeepBlocks - 1. False when the queue is full (the writer is
    // behind): the block is not queued.
    bool Push(const float* pfFrames, int nFrames, std::size_t nKeepBlocks);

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
    const float* Frames(std::uint64_t index) const {
        return &m_frames[(index % m_nSlots) * m_nSlotFloats];
    }
    int FrameCount(std::uint64_t index) const { return m_nFrames[index % m_nSlots]; }
    void Pop() { m_tail.store(m_tail.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    // Waits until nBlocks blocks from nFrom on are in, Wake() was called, or the timeout passed.
    // The writer takes what has come in batches, so that it wakes about once per burst of
    // capture rather than once per block, and not at all between bursts.
    void WaitForData(std::uint64_t nFrom, std::uint64_t nBlocks, int nTimeoutMs);
    // Producer, after a push that completes the batch the consumer waits for: wakes it.
    // Lock-free; a wake-up lost to the race with the consumer's check is made good by the
    // next block's.
    void Notify() { m_ready.notify_one(); }
    // Any other thread (a stop, a test waiting for the file): the consumer wakes now, whatever
    // it waits for, and takes every block there is.
    void Wake();

private:
    std::vector<float> m_frames;
    std::vector<int> m_nFrames;
    std::size_t m_nSlots = 1;
    std::size_t m_nSlotFloats = 0;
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
