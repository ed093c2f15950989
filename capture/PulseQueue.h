// The queued buffers of a sound-server stream and the ring in front of them. libpulse's thread
// writes what the server hands over into the ring and never waits; a delivery thread of ours
// fills the queued buffers from it in order and makes the callbacks, so a block callback may
// fall seconds behind without the server dropping anything.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "capture/FrameRing.h"
#include "capture/WaveInApi.h"

namespace qh {

class CPulseQueue {
public:
    // owner is the handle the callbacks name; wakeFrames is what the producer brings at once.
    CPulseQueue(HWAVEIN owner, WAVEINPROC pfnCallback, DWORD_PTR dwInstance,
                std::size_t ringFrames, std::size_t frameBytes);
    ~CPulseQueue();
    CPulseQueue(const CPulseQueue&) = delete;
    CPulseQueue& operator=(const CPulseQueue&) = delete;

    bool Launch();
    // Ends the delivery thread; no callback comes afterwards. Idempotent.
    void Shutdown();
    bool OnDeliveryThread() const;

    MMRESULT AddBuffer(WAVEHDR* hdr);
    bool HasQueuedBuffers();

    // Producer side (one thread). What does not fit the ring is counted as lost.
    void Push(const void* frames, std::size_t count);
    void CountLost(std::uint64_t frames) { m_lostFrames += frames; }
    // The device is gone: what the ring holds goes out, then MM_WIM_DEVICELOST, once.
    void DeviceLost();

    // After the producer has stopped: the buffer being filled comes back topped up from the
    // ring, the rest of the ring is dropped. Returns when that is done.
    void Flush();
    // Hands every queued buffer back and returns when no callback runs any more.
    void Reset();

    std::uint64_t LostFrames() const { return m_lostFrames.load(); }

private:
    void DeliveryMain();
    bool DeliveryStep(std::unique_lock<std::mutex>& lk);
    void HandBack(WAVEHDR* hdr, std::unique_lock<std::mutex>& lk);
    void Send(UINT uMsg, std::unique_lock<std::mutex>& lk);
    bool FillHead();
    WAVEHDR* PopHead();
    DWORD UsableBytes(const WAVEHDR* hdr) const;
    // Waits (m_mutex held) until the delivery thread has cleared *flag.
    void WaitCleared(std::unique_lock<std::mutex>& lk, const bool* flag);

    const HWAVEIN m_owner;
    const WAVEINPROC m_pfnCallback;
    const DWORD_PTR m_dwInstance;
    const std::size_t m_nFrameBytes;
    CFrameRing m_ring;

    std::mutex m_mutex;  // everything below
    std::condition_variable m_cvDelivery;
    std::condition_variable m_cvDone;
    WAVEHDR* m_head = nullptr;  // queued buffers, linked through lpNext
    WAVEHDR* m_tail = nullptr;
    bool m_flushRequested = false;
    bool m_resetRequested = false;
    bool m_inCallback = false;
    bool m_lost = false;
    bool m_lostSent = false;
    bool m_quit = false;

    std::atomic<std::uint64_t> m_lostFrames{0};
    std::thread m_delivery;
    std::thread::id m_deliveryId;
};

}  // namespace qh
