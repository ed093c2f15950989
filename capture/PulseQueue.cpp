/*
 * Fills the caller's queued buffers with the frames given to Push and returns them through a
 * callback on a thread of its own. Push writes the ring without the lock; the buffer list, the
 * requests and the ring's reading side are used under m_mutex, which is released around each
 * callback. Flush and Reset raise a flag and wait while the delivery thread does the work.
 * Shutdown ends those waits too, so a request may then go unserved.
 */
#include "capture/PulseQueue.h"

namespace qh {

CPulseQueue::CPulseQueue(HWAVEIN owner, WAVEINPROC pfnCallback, DWORD_PTR dwInstance,
                         std::size_t ringFrames, std::size_t frameBytes)
    : m_owner(owner),
      m_pfnCallback(pfnCallback),
      m_dwInstance(dwInstance),
      m_nFrameBytes(frameBytes),
      m_ring(ringFrames, frameBytes) {}

CPulseQueue::~CPulseQueue() {
    Shutdown();
}

bool CPulseQueue::Launch() {
    try {
        m_delivery = std::thread(&CPulseQueue::DeliveryMain, this);
    } catch (...) {
        return false;
    }
    m_deliveryId = m_delivery.get_id();
    return true;
}

// Buffers still in the list when the loop ends are not handed back. Not for the delivery thread,
// which cannot join itself.
void CPulseQueue::Shutdown() {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_quit = true;
    }
    m_cvDelivery.notify_all();
    if (m_delivery.joinable())
        m_delivery.join();
}

bool CPulseQueue::OnDeliveryThread() const {
    return std::this_thread::get_id() == m_deliveryId;
}

// Whole frames only: 1,000 bytes with 6-byte frames give 996.
DWORD CPulseQueue::UsableBytes(const WAVEHDR* hdr) const {
    return static_cast<DWORD>(hdr->dwBufferLength - hdr->dwBufferLength % m_nFrameBytes);
}

MMRESULT CPulseQueue::AddBuffer(WAVEHDR* hdr) {
    if (hdr == nullptr || hdr->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        // The flags are tested under the lock because HandBack changes them on the delivery
        // thread.
        if (!(hdr->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (hdr->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        if (UsableBytes(hdr) == 0)
            return MMSYSERR_INVALPARAM;
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        hdr->dwBytesRecorded = 0;
        hdr->lpNext = nullptr;
        if (m_tail != nullptr)
            m_tail->lpNext = hdr;
        else
            m_head = hdr;
        m_tail = hdr;
    }
    m_cvDelivery.notify_one();
    return MMSYSERR_NOERROR;
}

bool CPulseQueue::HasQueuedBuffers() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_head != nullptr;
}

void CPulseQueue::Push(const void* frames, std::size_t count) {
    const std::size_t stored = m_ring.Write(frames, count);
    if (stored < count)
        m_lostFrames += count - stored;
    // Woken only for a buffer it can finish: for a part of one it would copy and sleep again.
    bool wake;
    {
        // The frames are in the ring before the lock is taken, so the delivery thread either sees
        // them before it sleeps or is already waiting when the notify comes.
        std::lock_guard<std::mutex> lk(m_mutex);
        wake = m_head != nullptr &&
               m_ring.Available() * m_nFrameBytes >= UsableBytes(m_head) - m_head->dwBytesRecorded;
    }
    if (wake)
        m_cvDelivery.notify_one();
}

void CPulseQueue::DeviceLost() {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_lost = true;
    }
    m_cvDelivery.notify_one();
}

void CPulseQueue::WaitCleared(std::unique_lock<std::mutex>& lk, const bool* flag) {
    m_cvDelivery.notify_one();
    m_cvDone.wait(lk, [&] { return !*flag || m_quit; });
}

void CPulseQueue::Flush() {
    std::unique_lock<std::mutex> lk(m_mutex);
    m_flushRequested = true;
    WaitCleared(lk, &m_flushRequested);
}

// Not for use inside the callback: the delivery thread would wait for a flag that only it clears.
void CPulseQueue::Reset() {
    std::unique_lock<std::mutex> lk(m_mutex);
    m_resetRequested = true;
    WaitCleared(lk, &m_resetRequested);
    // The callback of the last buffer handed back may still run.
    m_cvDone.wait(lk, [&] { return !m_inCallback || m_quit; });
}

void CPulseQueue::DeliveryMain() {
    std::unique_lock<std::mutex> lk(m_mutex);
    while (!m_quit) {
        if (!DeliveryStep(lk))
            m_cvDelivery.wait(lk);
    }
    m_cvDone.notify_all();
}

WAVEHDR* CPulseQueue::PopHead() {
    WAVEHDR* hdr = m_head;
    if (hdr == nullptr)
        return nullptr;
    m_head = hdr->lpNext;
    if (m_head == nullptr)
        m_tail = nullptr;
    hdr->lpNext = nullptr;
    return hdr;
}

void CPulseQueue::Send(UINT uMsg, std::unique_lock<std::mutex>& lk) {
    m_inCallback = true;
    lk.unlock();
    if (m_pfnCallback != nullptr)
        m_pfnCallback(m_owner, uMsg, m_dwInstance, 0, 0);
    lk.lock();
    m_inCallback = false;
    m_cvDone.notify_all();
}

void CPulseQueue::HandBack(WAVEHDR* hdr, std::unique_lock<std::mutex>& lk) {
    // The flags change first so that the callback can queue the same buffer again; hdr is not
    // touched afterwards, as it may be back in the list.
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    m_inCallback = true;
    lk.unlock();
    if (m_pfnCallback != nullptr)
        m_pfnCallback(m_owner, MM_WIM_DATA, m_dwInstance, reinterpret_cast<DWORD_PTR>(hdr), 0);
    lk.lock();
    m_inCallback = false;
    m_cvDone.notify_all();
}

bool CPulseQueue::FillHead() {
    WAVEHDR* hdr = m_head;
    const DWORD usable = UsableBytes(hdr);
    // A 4,096-byte buffer already holding 1,024 bytes, with 4-byte frames, asks for 768 frames.
    const std::size_t want = (usable - hdr->dwBytesRecorded) / m_nFrameBytes;
    const std::size_t got = m_ring.Read(hdr->lpData + hdr->dwBytesRecorded, want);
    hdr->dwBytesRecorded += static_cast<DWORD>(got * m_nFrameBytes);
    return hdr->dwBytesRecorded == usable;
}

// Requests come before sound and the lost notice comes last, so it cannot overtake frames a queued
// buffer can take. True makes DeliveryMain look again before sleeping, since a request may have
// arrived during a callback.
bool CPulseQueue::DeliveryStep(std::unique_lock<std::mutex>& lk) {
    if (m_resetRequested) {
        // Only the buffers queued now; one that a callback queues meanwhile stays queued.
        WAVEHDR* list = m_head;
        m_head = m_tail = nullptr;
        m_ring.Discard();
        while (list != nullptr) {
            WAVEHDR* hdr = list;
            // Read before HandBack, because the callback may queue hdr again and AddBuffer
            // overwrites lpNext.
            list = hdr->lpNext;
            hdr->lpNext = nullptr;
            HandBack(hdr, lk);
        }
        m_resetRequested = false;
        m_cvDone.notify_all();
        return true;
    }

    if (m_flushRequested) {
        if (m_head != nullptr)
            FillHead();
        m_ring.Discard();
        // The waiter needs the lock, which is held until HandBack has marked the buffer done and
        // set m_inCallback, so a Reset after Flush still waits for that callback.
        m_flushRequested = false;
        m_cvDone.notify_all();
        if (m_head != nullptr && m_head->dwBytesRecorded > 0)
            HandBack(PopHead(), lk);
        return true;
    }

    if (m_head != nullptr && m_ring.Available() > 0) {
        if (FillHead())
            HandBack(PopHead(), lk);
        return true;
    }

    if (m_lost && !m_lostSent) {
        // What the ring held went out above; a partly filled buffer follows, then the notice.
        if (m_head != nullptr && m_head->dwBytesRecorded > 0) {
            HandBack(PopHead(), lk);
            return true;
        }
        // Frames remain here only when no buffer is queued; the step above drains the ring into a
        // queued one.
        const std::size_t left = m_ring.Available();
        if (left > 0) {
            m_lostFrames += left;
            m_ring.Discard();
        }
        m_lostSent = true;
        Send(MM_WIM_DEVICELOST, lk);
        return true;
    }
    return false;
}

}  // namespace qh
