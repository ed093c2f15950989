// The display thread's way onto the screen past the UI thread: the meter's and the spectrum's
// views, once both go straight onto the screen, take each frame on the display thread. The
// UI thread hands them over with Adopt when it has seen both direct, and from then on leaves
// their pictures to the display thread; the views stay the window's (the UI thread's), and the
// loop is stopped before they are destroyed.
//
// A frame's duration text goes to the duration label's image where it can (see
// CDurationLabel::PutLive), and its blink phase to the record square (CRecordMark::PutPhase);
// otherwise the frame is left to the UI thread too.
#pragma once

#include <atomic>

#include "display/FramePresenter.h"

namespace qh::ui {

class CDisplayView;
class CDurationLabel;
class CRecordMark;

class CFramePresenter : public qh::IFramePresenter {
public:
    // UI thread: both views are direct; from the next frame on the display thread puts them,
    // the duration texts while pbRecording holds 1, and the record square's blink (pDuration
    // and pMark may be null: the UI thread shows them).
    void Adopt(CDisplayView* pMeter, CDisplayView* pSpectrum, CDurationLabel* pDuration,
               const std::atomic<unsigned char>* pbRecording, CRecordMark* pMark);
    // UI thread: whether Adopt was called (the UI thread then leaves the views' pictures alone).
    bool Adopted() const { return m_pMeter.load() != nullptr; }

    bool Present(const qh::CDisplayFrame& frame) override;
    bool Wanted() override;
    void Wait(int nMs) override;
    void Interrupt() override;

private:
    // Set once by Adopt (release), read by the display thread (acquire): what the UI thread
    // made of the views before is then the display thread's to see.
    std::atomic<CDisplayView*> m_pMeter{nullptr};
    CDisplayView* m_pSpectrum = nullptr;
    CDurationLabel* m_pDuration = nullptr;
    CRecordMark* m_pMark = nullptr;
    const std::atomic<unsigned char>* m_pbRecording = nullptr;
};

}  // namespace qh::ui
