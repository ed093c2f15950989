#include "capture/BufferQueue.h"

#include <algorithm>

#include "platform/ThreadName.h"

namespace qh {

CBufferQueue::CBufferQueue(HWAVEIN stream, WAVEINPROC pfnCallback, DWORD_PTR dwInstance,
                           std::size_t frameBytes)
    : m_stream(stream),
      m_pfnCallback(pfnCallback),
      m_dwInstance(dwInstance),
      m_nFrameBytes(frameBytes > 0 ? frameBytes : 1) {}

CBufferQueue::~CBufferQueue() {
    Shutdown();
}

bool CBufferQueue::Launch(CFrameSource& source) {
    m_source = &source;
    try {
        m_thread = std::thread(&CBufferQueue::DeliveryMain, this);
    } catch (...) {
        return false;
    }
    m_threadId = m_thread.get_id();
    return true;
}

void CBufferQueue::Shutdown() {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_quit = true;
    }
    m_cvWork.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool CBufferQueue::OnDeliveryThread() const {
    return std::this_thread::get_id() == m_threadId.load();
}

void CBufferQueue::Notify(UINT uMsg) {
    if (m_pfnCallback != nullptr)
        m_pfnCallback(m_stream, uMsg, m_dwInstance, 0, 0);
}

DWORD CBufferQueue::UsableBytes(const WAVEHDR* hdr) const {
    return static_cast<DWORD>(hdr->dwBufferLength - hdr->dwBufferLength % m_nFrameBytes);
}

MMRESULT CBufferQueue::Add(WAVEHDR* hdr) {
    if (hdr == nullptr || hdr->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    bool wake;
    {
        // Under the lock: a buffer queued twice by mistake is the delivery thread's meanwhile.
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!(hdr->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (hdr->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        if (UsableBytes(hdr) == 0)
            return MMSYSERR_INVALPARAM;
        // Until the notice, a lost device still delivers what it had captured.
        if (m_lostSent)
            return MMSYSERR_ERROR;
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        hdr->dwBytesRecorded = 0;
        hdr->lpNext = nullptr;
        // Queued from inside a callback, the buffer is filled by the thread that runs it when
        // the callback returns; a wake-up of the delivery thread would be one too many.
        wake = !m_inCallback;
        if (m_tail != nullptr)
            m_tail->lpNext = hdr;
        else
            m_head = hdr;
        m_tail = hdr;
        ++m_nQueued;
    }
    if (wake)
        m_cvWork.notify_one();
    return MMSYSERR_NOERROR;
}

std::size_t CBufferQueue::Queued() const {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_nQueued;
}

void CBufferQueue::Flush() {
    Lock lk(m_mutex);
    m_flushRequested = true;
    m_cvWork.notify_one();
    if (OnDeliveryThread() || !m_thread.joinable())
        return;
    m_cvDone.wait(lk, [this] { return !m_flushRequested; });
}

MMRESULT CBufferQueue::Reset() {
    if (OnDeliveryThread())
        return MMSYSERR_ERROR;
    Lock lk(m_mutex);
    m_resetRequested = true;
    if (!m_thread.joinable()) {
        // No delivery thread (never launched, or shut down): the caller's thread hands back.
        DeliveryStep(lk);
        return MMSYSERR_NOERROR;
    }
    m_cvWork.notify_one();
    m_cvDone.wait(lk, [this] { return !m_resetRequested && !m_inCallback; });
    return MMSYSERR_NOERROR;
}

void CBufferQueue::NotifyFramesArrived() {
    bool wake;
    {
        // Woken only for a buffer it can finish: a part of one it would copy and go back to
        // sleep. Any buffer the callback queues meanwhile is filled in the same wake-up.
        std::lock_guard<std::mutex> lk(m_mutex);
        const std::size_t wanted = Wanted();
        wake = m_head != nullptr && m_source != nullptr && m_source->Available(wanted) >= wanted;
    }
    if (wake)
        m_cvWork.notify_one();
}

bool CBufferQueue::DelegatedWork() const {
    return m_inCallback || m_flushRequested || m_resetRequested || m_lost || m_lostSent || m_quit;
}

void CBufferQueue::DeliverReady() {
    Lock lk(m_mutex);
    while (!DelegatedWork() && m_head != nullptr && m_source != nullptr) {
        const std::size_t wanted = Wanted();
        if (m_source->Available(wanted) < wanted)
            return;
        FillHead();
        if (Wanted() != 0)
            return;
        HandBack(PopHead(), lk, true);
    }
    // The delivery thread picks up whatever is left once its own work is done.
}

void CBufferQueue::Wake() {
    { std::lock_guard<std::mutex> lk(m_mutex); }
    m_cvWork.notify_one();
}

void CBufferQueue::MarkLost() {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_lost = true;
    }
    m_cvWork.notify_one();
}

bool CBufferQueue::IsLost() const {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_lost || m_lostSent;
}

bool CBufferQueue::LostNoticeSent() const {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_lostSent;
}

bool CBufferQueue::WaitForDelivered(std::uint64_t n, std::chrono::milliseconds timeout) const {
    Lock lk(m_mutex);
    return m_cvDone.wait_for(lk, timeout, [&] { return m_delivered.load() >= n; });
}

// ---- delivery thread ----

void CBufferQueue::DeliveryMain() {
    platform::NameThisThread("qh-capture");
    Lock lk(m_mutex);
    while (!m_quit) {
        if (!DeliveryStep(lk))
            WaitForWork(lk);
    }
}

void CBufferQueue::WaitForWork(Lock& lk) {
    const auto due = m_head != nullptr ? m_source->ReadyAt(Wanted())
                                       : CFrameSource::Clock::time_point::max();
    if (due == CFrameSource::Clock::time_point::max())
        m_cvWork.wait(lk);
    else
        m_cvWork.wait_until(lk, due);
}

std::size_t CBufferQueue::Wanted() const {
    if (m_head == nullptr)
        return 0;
    return (UsableBytes(m_head) - m_head->dwBytesRecorded) / m_nFrameBytes;
}

WAVEHDR* CBufferQueue::PopHead() {
    WAVEHDR* hdr = m_head;
    if (hdr == nullptr)
        return nullptr;
    m_head = hdr->lpNext;
    if (m_head == nullptr)
        m_tail = nullptr;
    hdr->lpNext = nullptr;
    --m_nQueued;
    return hdr;
}

void CBufferQueue::HandBack(WAVEHDR* hdr, Lock& lk, bool delivered) {
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    m_inCallback = true;
    lk.unlock();
    if (m_pfnCallback != nullptr)
        m_pfnCallback(m_stream, MM_WIM_DATA, m_dwInstance, reinterpret_cast<DWORD_PTR>(hdr), 0);
    lk.lock();
    m_inCallback = false;
    if (delivered)
        ++m_delivered;
    m_cvDone.notify_all();
}

void CBufferQueue::SendLostNotice(Lock& lk) {
    m_lostSent = true;
    m_inCallback = true;
    lk.unlock();
    if (m_pfnCallback != nullptr)
        m_pfnCallback(m_stream, MM_WIM_DEVICELOST, m_dwInstance, 0, 0);
    lk.lock();
    m_inCallback = false;
    m_cvDone.notify_all();
}

// Copies what the source holds into the oldest queued buffer, at most what it lacks.
void CBufferQueue::FillHead() {
    WAVEHDR* hdr = m_head;
    const std::size_t want = Wanted();
    if (want == 0 || m_source == nullptr)
        return;
    const std::size_t got = m_source->Read(hdr->lpData + hdr->dwBytesRecorded, want);
    hdr->dwBytesRecorded += static_cast<DWORD>(std::min(got, want) * m_nFrameBytes);
}

bool CBufferQueue::DeliveryStep(Lock& lk) {
    // A device thread may be handing a buffer back (DeliverReady): one callback at a time.
    if (m_inCallback) {
        m_cvDone.wait(lk, [this] { return !m_inCallback; });
        return true;
    }
    if (m_resetRequested) {
        // Only the buffers queued now; one that a callback queues meanwhile stays queued.
        WAVEHDR* list = m_head;
        m_head = m_tail = nullptr;
        m_nQueued = 0;
        if (m_source != nullptr)
            m_source->Discard();
        while (list != nullptr) {
            WAVEHDR* hdr = list;
            list = hdr->lpNext;
            hdr->lpNext = nullptr;
            HandBack(hdr, lk, false);
        }
        m_resetRequested = false;
        m_cvDone.notify_all();
        return true;
    }

    if (m_flushRequested) {
        // After Stop only the buffer being filled comes back, topped up from the source; the
        // rest of what the source holds is never delivered.
        if (m_head != nullptr)
            FillHead();
        if (m_source != nullptr)
            m_source->Discard();
        m_flushRequested = false;
        m_cvDone.notify_all();
        if (m_head != nullptr && m_head->dwBytesRecorded > 0)
            HandBack(PopHead(), lk, true);
        return true;
    }

    if (m_head != nullptr && m_source != nullptr) {
        const std::size_t wanted = Wanted();
        if (m_source->Available(wanted) >= wanted) {
            const DWORD before = m_head->dwBytesRecorded;
            FillHead();
            if (Wanted() == 0) {
                HandBack(PopHead(), lk, true);
                return true;
            }
            if (m_head->dwBytesRecorded != before)
                return true;
        }
    }

    if (!m_lostSent && (m_lost || (m_source != nullptr && m_source->Ended(Wanted())))) {
        // Whole buffers went out above; what the source still holds goes into the partly
        // filled buffer, which is handed back with just those frames, then the notice.
        if (m_head != nullptr) {
            FillHead();
            if (m_head->dwBytesRecorded > 0) {
                HandBack(PopHead(), lk, true);
                return true;
            }
        }
        // With no buffer queued, what is left cannot be delivered any more.
        if (m_source != nullptr)
            m_lostFrames += m_source->Discard();
        SendLostNotice(lk);
        return true;
    }
    return false;
}

}  // namespace qh
