// Finished display frames on their way from the display thread to the UI thread. Three frames
// rotate: the display thread draws into one, one waits as the latest finished frame, and the UI
// thread reads the third for as long as it likes. Only the index swaps happen under a short
// lock, so neither thread ever waits for the other's drawing or copying, and the UI never sees a
// half-drawn frame. All pixels are allocated once by Create.
//
// The UI learns of a new frame through one notification hook, called on
// the display thread. It is called only when the UI has collected everything since the previous
// call, so a UI that is busy for a while gets one notification, not a queue of them; the hook
// itself must be cheap and must not draw (the window posts itself a call, e.g. with CallAfter).
#pragma once

#include <atomic>
#include <mutex>

#include "display/Raster.h"

namespace qh {

struct CDisplayFrame {
    CRaster meter;     // the peak meter, for the window at (400, 25)
    CRaster spectrum;  // the spectrum view, for the window at (100, 170)
    // The elapsed recording time when the frame was drawn during a recording; when bDuration is
    // false the duration display keeps its text.
    bool bDuration = false;
    char szDuration[32] = {};
    // No block has come for more than two block times: the meter falls, the spectrum is
    // empty, and the window says that no sound comes from the input.
    bool bNoInput = false;
    // The recording indicator's blink phase when the frame was drawn: the frame that follows a
    // flip carries it to whoever puts the indicator.
    bool bBlinkOn = false;
    unsigned nSerial = 0;  // counts published frames, from 1
};

class CFrameHandoff {
public:
    using NotifyHook = void (*)(void* pUser);

    // UI thread, before the display thread starts: sizes all three frames. False when memory
    // runs out.
    bool Create(int nMeterWidth, int nMeterHeight, int nSpectrumWidth, int nSpectrumHeight);
    // Set once, before the display thread starts.
    void SetNotifyHook(NotifyHook pfn, void* pUser);
    // Set once, before the display thread starts: the hook for a frame the UI thread may take
    // whenever it next wakes (PublishSoon), which need not wake it. Without one, PublishSoon
    // notifies as Publish does.
    void SetSoonHook(NotifyHook pfn, void* pUser);

    // Display thread: the frame to draw into, then hand it over.
    CDisplayFrame& Back() { return m_frames[m_nBack]; }
    // bNotify false: the frame is already on the screen and holds nothing the UI thread must
    // act on; it waits, for a repaint of the window or the next notification, unannounced.
    void Publish(bool bNotify = true);
    // Display thread: hands the frame over and calls the soon hook (unless a notification is
    // under way): the UI thread is to look at it, but not urgently.
    void PublishSoon();

    // UI thread: the newest published frame if one arrived since the last call, else null. The
    // frame stays valid and unchanged until the next call.
    const CDisplayFrame* TakeLatest();
    // UI thread: the frame last returned by TakeLatest (null before the first).
    const CDisplayFrame* Front() const { return m_bFrontValid ? &m_frames[m_nFront] : nullptr; }

private:
    void Notify();
    void NotifySoon();

    CDisplayFrame m_frames[3];
    std::mutex m_mutex;
    int m_nBack = 0;        // display thread's
    int m_nReady = 1;       // guarded by m_mutex
    int m_nFront = 2;       // UI thread's
    bool m_bFresh = false;  // guarded by m_mutex: m_nReady holds a frame not yet taken
    bool m_bFrontValid = false;
    unsigned m_nSerial = 0;  // display thread's
    std::atomic<bool> m_bNotified{false};
    NotifyHook m_pfnNotify = nullptr;
    void* m_pNotifyUser = nullptr;
    NotifyHook m_pfnSoon = nullptr;
    void* m_pSoonUser = nullptr;
};

}  // namespace qh
