#include "display/FrameHandoff.h"

#include <utility>

namespace qh {

bool CFrameHandoff::Create(int nMeterWidth, int nMeterHeight, int nSpectrumWidth,
                           int nSpectrumHeight) {
    for (CDisplayFrame& f : m_frames) {
        if (!f.meter.Create(nMeterWidth, nMeterHeight) ||
            !f.spectrum.Create(nSpectrumWidth, nSpectrumHeight)) {
            return false;
        }
        f.bDuration = false;
        f.szDuration[0] = '\0';
        f.nSerial = 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFresh = false;
    m_bFrontValid = false;
    return true;
}

void CFrameHandoff::SetNotifyHook(NotifyHook pfn, void* pUser) {
    m_pfnNotify = pfn;
    m_pNotifyUser = pUser;
}

void CFrameHandoff::SetSoonHook(NotifyHook pfn, void* pUser) {
    m_pfnSoon = pfn;
    m_pSoonUser = pUser;
}

void CFrameHandoff::PublishSoon() {
    Publish(false);
    NotifySoon();
}

void CFrameHandoff::NotifySoon() {
    if (m_pfnSoon == nullptr) {
        Notify();
        return;
    }
    // Asked again while the UI thread has not collected: the hook decides whether that is
    // reason enough to wake it. A notification on its way does it anyway.
    if (!m_bNotified.load())
        m_pfnSoon(m_pSoonUser);
}

void CFrameHandoff::Publish(bool bNotify) {
    m_frames[m_nBack].nSerial = ++m_nSerial;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(m_nBack, m_nReady);
        m_bFresh = true;
    }
    if (bNotify)
        Notify();
}

void CFrameHandoff::Notify() {
    // The collector clears the flag before it looks, so whatever was published after that is
    // either seen by it or announced again here.
    if (m_pfnNotify != nullptr && !m_bNotified.exchange(true))
        m_pfnNotify(m_pNotifyUser);
}

const CDisplayFrame* CFrameHandoff::TakeLatest() {
    m_bNotified = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bFresh)
        return nullptr;
    // The old front becomes the ready slot, and clearing m_bFresh keeps it from being handed out
    // again. From back 0, ready 1, front 2, a Publish and a take give 1, 2, 0.
    std::swap(m_nFront, m_nReady);
    m_bFresh = false;
    m_bFrontValid = true;
    return &m_frames[m_nFront];
}

}  // namespace qh
