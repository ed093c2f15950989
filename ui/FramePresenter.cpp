/*
 * Draws whole frames on views that another thread made. Adopt fills the plain pointers and
 * publishes the meter's, which the other methods load first: while it is null, Present reports
 * false, Wanted true, and Wait and Interrupt return at once.
 */
#include "ui/FramePresenter.h"

#include <mutex>

#include "ui/DisplayView.h"
#include "ui/DurationLabel.h"
#include "ui/RecordMark.h"

namespace qh::ui {

void CFramePresenter::Adopt(CDisplayView* pMeter, CDisplayView* pSpectrum,
                            CDurationLabel* pDuration,
                            const std::atomic<unsigned char>* pbRecording, CRecordMark* pMark) {
    if (pMeter == nullptr || pSpectrum == nullptr || pMeter->ScreenPut() == nullptr ||
        pSpectrum->ScreenPut() == nullptr)
        return;
    m_pSpectrum = pSpectrum;
    // Without a flag the label is dropped too, because Present dereferences the flag whenever it
    // has a label.
    m_pDuration = pbRecording != nullptr ? pDuration : nullptr;
    m_pbRecording = pbRecording;
    m_pMark = pMark;
    {
        // The meter's put tells whether the window is seen; both views lie in it.
        std::lock_guard<std::recursive_mutex> lock(pMeter->ScreenPut()->Lock());
        pMeter->ScreenPut()->WatchFrames();
    }
    // Stored last: a thread that sees the meter here also sees the pointers written above, so
    // Present can't meet a null m_pSpectrum.
    m_pMeter.store(pMeter, std::memory_order_release);
}

bool CFramePresenter::Present(const qh::CDisplayFrame& frame) {
    CDisplayView* meter = m_pMeter.load(std::memory_order_acquire);
    if (meter == nullptr)
        return false;
    // Each put runs before the results are combined; chaining the calls with && would skip the
    // spectrum whenever the meter's put failed.
    const bool shown = meter->PutFrame(frame.meter);
    const bool spectrumShown = m_pSpectrum->PutFrame(frame.spectrum);
    // A frame without a duration counts as shown; one with a duration but no label makes Present
    // false.
    const bool durationShown =
        !frame.bDuration ||
        (m_pDuration != nullptr && m_pDuration->PutLive(frame.szDuration, *m_pbRecording));
    const bool markShown = m_pMark == nullptr || m_pMark->PutPhase(frame.bBlinkOn);
    return shown && spectrumShown && durationShown && markShown;
}

bool CFramePresenter::Wanted() {
    CDisplayView* meter = m_pMeter.load(std::memory_order_acquire);
    if (meter == nullptr)
        return true;
    IScreenPut* put = meter->ScreenPut();
    std::lock_guard<std::recursive_mutex> lock(put->Lock());
    return put->Wanted();
}

void CFramePresenter::Wait(int nMs) {
    if (CDisplayView* meter = m_pMeter.load(std::memory_order_acquire))
        meter->ScreenPut()->Wait(nMs);
}

void CFramePresenter::Interrupt() {
    if (CDisplayView* meter = m_pMeter.load(std::memory_order_acquire))
        meter->ScreenPut()->Interrupt();
}

}  // namespace qh::ui
