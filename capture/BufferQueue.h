// The buffer queue every capture backend shares: the caller's buffers in the order they were
// queued, their header flags, the hand-back through the callback on one delivery thread, Stop's
// hand-back of the partly filled buffer, Reset's return of them all (waiting out a running
// callback), and the device-lost notice, sent once after the last buffer that carried sound.
//
// A backend writes only what talks to its device: it puts captured frames where a CFrameSource
// can read them (a CFrameRing through CRingSource, for a device thread that pushes) and tells
// the queue when frames arrived or the device is gone. The queue's own thread does the rest.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "capture/FrameRing.h"
#include "capture/WaveInApi.h"

namespace qh {

// Where the delivery thread takes captured frames from. Called only with the queue's lock held,
// on the delivery thread (Available also from NotifyFramesArrived's caller). `wanted` is what
// the oldest queued buffer still lacks, in frames (0 when no buffer is queued).
class CFrameSource {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~CFrameSource() = default;
    // Frames that can be read now; a source may answer more than wanted.
    virtual std::size_t Available(std::size_t wanted) = 0;
    // Copies up to frames frames into dst and returns how many it copied.
    virtual std::size_t Read(void* dst, std::size_t frames) = 0;
    // Drops what was captured and not read; returns how many frames that was.
    virtual std::size_t Discard() = 0;
    // True once the device will deliver nothing beyond what is available now.
    virtual bool Ended(std::size_t /*wanted*/) { return false; }
    // For a source that paces itself rather than calling NotifyFramesArrived: when the frames
    // wanted will be available. Clock::time_point::max() means "when told".
    virtual Clock::time_point ReadyAt(std::size_t /*wanted*/) { return Clock::time_point::max(); }
};

// A CFrameRing as a source: a device thread writes the ring, the delivery thread reads it.
class CRingSource : public CFrameSource {
public:
    explicit CRingSource(CFrameRing& ring) : m_ring(ring) {}
    std::size_t Available(std::size_t) override { return m_ring.Available(); }
    std::size_t Read(void* dst, std::size_t frames) override { return m_ring.Read(dst, frames); }
    std::size_t Discard() override {
        const std::size_t left = m_ring.Available();
        m_ring.Discard();
        return left;
    }

private:
    CFrameRing& m_ring;
};

class CBufferQueue {
public:
    // stream is what the callback receives as its first argument; frameBytes the size of one
    // frame (a buffer is filled in whole frames only).
    CBufferQueue(HWAVEIN stream, WAVEINPROC pfnCallback, DWORD_PTR dwInstance,
                 std::size_t frameBytes);
    ~CBufferQueue();  // shuts down
    CBufferQueue(const CBufferQueue&) = delete;
    CBufferQueue& operator=(const CBufferQueue&) = delete;

    // Starts the delivery thread reading from source, which must outlive Shutdown.
    bool Launch(CFrameSource& source);
    // Ends the delivery thread; no callback comes afterwards. Idempotent.
    void Shutdown();

    // ---- the stream's operations ----
    // Refuses a null, unprepared, already queued or too small buffer, and any buffer once the
    // device-lost notice went out.
    MMRESULT Add(WAVEHDR* hdr);
    std::size_t Queued() const;
    bool HasQueued() const { return Queued() > 0; }
    // After the device stopped: tops the partly filled buffer up from the source, hands it back
    // if it holds anything, and drops the rest of what the source holds. Returns once the buffer
    // is on its way back; on the delivery thread itself it only asks for that and returns.
    void Flush();
    // Hands every queued buffer back (WHDR_DONE) and drops what the source holds; returns only
    // when no callback runs any more. MMSYSERR_ERROR on the delivery thread, which would wait
    // for itself.
    MMRESULT Reset();
    // Sends a message to the callback on the calling thread (the open and close notices).
    void Notify(UINT uMsg);
    bool OnDeliveryThread() const;

    // ---- the device's side ----
    // Wakes the delivery thread when the source now holds enough to fill the oldest buffer.
    void NotifyFramesArrived();
    // Instead of waking the delivery thread: the calling device thread fills and hands back
    // every queued buffer the source can fill now, so a period costs one wake-up, not two.
    // It never waits: while the delivery thread has work of its own (a callback, Stop, Reset,
    // a lost device) it returns at once and leaves what arrived to that thread. A callback that
    // runs late then holds up the device thread, so the device must keep what comes meanwhile.
    void DeliverReady();
    // Wakes the delivery thread for any reason (a source that started, changed pace, ...).
    void Wake();
    // The device is gone: what the source holds is still delivered, then the partly filled
    // buffer, then the notice.
    void MarkLost();
    bool IsLost() const;
    bool LostNoticeSent() const;

    // Frames the device lost: the backend's overruns (AddLostFrames) and what was captured but
    // could not be delivered once the device was gone.
    void AddLostFrames(std::uint64_t frames) { m_lostFrames += frames; }
    std::uint64_t LostFrames() const { return m_lostFrames.load(); }
    // Buffers handed back with sound (not by Reset), counted once their callback returned.
    std::uint64_t Delivered() const { return m_delivered.load(); }
    // Waits until at least n buffers were delivered; false on timeout.
    bool WaitForDelivered(std::uint64_t n, std::chrono::milliseconds timeout) const;

private:
    using Lock = std::unique_lock<std::mutex>;

    void DeliveryMain();
    bool DeliveryStep(Lock& lk);  // one piece of work; false when there is none
    bool DelegatedWork() const;   // work only the delivery thread does
    void WaitForWork(Lock& lk);
    void HandBack(WAVEHDR* hdr, Lock& lk, bool delivered);
    void SendLostNotice(Lock& lk);
    std::size_t Wanted() const;  // frames the head buffer lacks
    void FillHead();
    WAVEHDR* PopHead();
    DWORD UsableBytes(const WAVEHDR* hdr) const;

    const HWAVEIN m_stream;
    const WAVEINPROC m_pfnCallback;
    const DWORD_PTR m_dwInstance;
    const std::size_t m_nFrameBytes;
    CFrameSource* m_source = nullptr;

    mutable std::mutex m_mutex;  // everything below
    std::condition_variable m_cvWork;
    mutable std::condition_variable m_cvDone;
    WAVEHDR* m_head = nullptr;  // queued buffers, linked through lpNext
    WAVEHDR* m_tail = nullptr;
    std::size_t m_nQueued = 0;
    bool m_flushRequested = false;
    bool m_resetRequested = false;
    bool m_inCallback = false;
    bool m_lost = false;
    bool m_lostSent = false;
    bool m_quit = false;

    std::atomic<std::uint64_t> m_lostFrames{0};
    std::atomic<std::uint64_t> m_delivered{0};
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};

}  // namespace qh
