// The display thread: every 50 ms it draws the peak meter and both lanes of the spectrum view
// into rasters, hands the finished frame to the UI thread, writes the duration text while a
// recording runs, and about once a second flips the recording indicator's blink phase, which
// the next frame carries (bBlinkOn). It never touches the window or the toolkit: the UI thread collects the
// results from Handoff() when the notification hook tells it to.
//
// Each pass shows the newest block that has come due in the block history (blocks that the
// capture thread delivers in bursts are spread over the frames until the next burst), and the
// meter shows the largest peaks of all blocks that came due since the previous pass: the loop
// hands these levels to the meter with every frame. The meter still acknowledges each read
// through its m_pbPeaksRead, so the running peaks it was given keep their meaning.
//
// When no block has been due for more than two block times (a suspended source, a stalled
// server), what the loop would show is stale: it gives the meter level 0, so the bars fall as
// the holds decay, draws no spectrum trace, and marks the frame bNoInput, until a block comes.
//
// The loop reads only what CDisplayInputs names; the recorder state (state/) fills it in.
//
// The duration text comes from one read of the recording's length, which also says whether a
// recording runs: no count from across a stop can reach a frame.
//
// The loop owns the recording indicator's blink phase: each frame carries it, so a presenter
// puts the indicator with the frame and a flip wakes no other thread; the window asks
// IsBlinkOn when it draws the indicator itself and calls RestartBlink when a recording starts.
//
// The thread runs at the lowest scheduling priority from Start until Stop; Stop cuts the sleep
// short, waits for the pass in progress and joins. The window stops it before it frees the
// blocks, and the loop's own destructor stops it too. While the window is hidden (SetHidden)
// the thread draws and hands over nothing and sleeps until it is shown again or stopped.
//
// A presenter (SetPresenter) lets the display thread put its frames on the screen itself; the UI
// thread is then told of a frame only when something in it is left to the UI thread or the
// input falls silent or its sound comes back; at each blink flip, about once a second, the frame
// goes through the soon hook, for what the window polls from the state (the status line), which
// can wait for the UI thread's next wake-up; the frame still waits in the hand-off for the
// window's own repaints. Where the presenter says a
// frame would not be seen (not Wanted), the thread composes nothing and waits on the presenter
// until one would be, then composes a frame of that moment at once: no frame is composed ahead
// and none is caught up.
//
// The window's part, in order: InitState, SetInputs, SetFrameReadyHook (the hook posts a call to
// the UI thread), Start last in its initialisation. On that call: Handoff().TakeLatest() gives
// the newest frame (copy its meter to kMeterRect's corner and its spectrum to (kSpectrumLeft,
// kSpectrumTop), set the duration text when bDuration, show the indicator in the phase
// bBlinkOn). When closing: Stop before FreeBlocks. A loop held as a
// member of the window class is destroyed, and so stopped, before the state it draws from.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "capture/BlockHistory.h"
#include "capture/WaveInApi.h"
#include "display/DisplayClock.h"
#include "display/DrawContext.h"
#include "display/FrameHandoff.h"
#include "display/FramePresenter.h"
#include "display/PeakMeter.h"
#include "display/Raster.h"
#include "display/SpectrumAnalyzer.h"

namespace qh {

// What the display loop reads. The pointers are the owner's and outlive the loop; the sizes are
// fixed while the loop runs.
struct CDisplayInputs {
    qh::CBlockHistory* pHistory = nullptr;  // the blocks as they come due (Take)
    CPeakMeter* pMeter = nullptr;       // drawn with the loop's levels
    CSpectrumAnalyzer* pSpectrum = nullptr;
    // The running recording's length in frames (what was captured, which goes on while a disk
    // is behind), negative while no recording runs: one read says both.
    const std::atomic<std::int64_t>* pnRecordingLength = nullptr;
    int nBlockFrames = 2048;
    int nSampleRate = 44100;
    int nSpectrumHeight = 100;
};

class CDisplayLoop {
public:
    static constexpr CRect kMeterRect{400, 25, 450, 320};
    static constexpr int kSpectrumLeft = 100;
    static constexpr int kSpectrumTop = 170;
    static constexpr int kPeriodMs = 50;
    static constexpr int kBlinkMs = 1000;

    // pClock null: real time. The inputs must be set up before Prepare or Start.
    explicit CDisplayLoop(const CDisplayInputs& inputs, CDisplayClock* pClock = nullptr);
    ~CDisplayLoop();
    CDisplayLoop(const CDisplayLoop&) = delete;
    CDisplayLoop& operator=(const CDisplayLoop&) = delete;

    // UI thread, while the loop is not running: what it reads from now on.
    void SetInputs(const CDisplayInputs& inputs) { m_in = inputs; }
    // UI thread: the notification hook (see CFrameHandoff), set before Start.
    void SetFrameReadyHook(CFrameHandoff::NotifyHook pfn, void* pUser);
    // UI thread: the hook for a frame the UI thread need not wake for (the flips' frames, when
    // a presenter put them: CFrameHandoff::SetSoonHook), set before Start.
    void SetFrameSoonHook(CFrameHandoff::NotifyHook pfn, void* pUser) {
        m_handoff.SetSoonHook(pfn, pUser);
    }
    // UI thread: sizes the frames and the block copy. Start calls it; returns 0 or 1 on failure.
    int Prepare();
    // UI thread: starts the display thread. Returns 0, or 1 when it cannot be started.
    int Start();
    // Any thread but the display thread: stops and joins it. Harmless when not running.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    // UI thread, at any time: while hidden nothing is drawn or handed over and the thread waits
    // without waking; shown again, it composes a fresh frame at once. The blink phase and the
    // duration text carry on from where they were.
    void SetHidden(bool bHidden);
    bool IsHidden() const { return m_bHidden; }

    CFrameHandoff& Handoff() { return m_handoff; }

    // Any thread: from the next frame on, frames go through pPresenter (null: to the UI thread
    // alone). The presenter must outlive the loop's running: clear it only while stopped, or
    // stop the loop before freeing it.
    void SetPresenter(IFramePresenter* pPresenter);
    // Any thread: how many frames the display thread has composed since it was made. It stands
    // still while the window is hidden or a frame would not be seen.
    unsigned FramesComposed() const { return m_nFramesComposed.load(); }

    // Any thread: whether the recording indicator is lit in this phase of the blink.
    bool IsBlinkOn() const { return m_bBlinkOn.load() == 1; }
    // UI thread, as a recording starts: the indicator lights at the next pass, and then blinks
    // from there.
    void RestartBlink() {
        m_nBlinkMs = kBlinkMs + kPeriodMs;
        m_bBlinkOn = 0;
    }
    // The level the meter was last given for channel ch (0 or 1). Display thread.
    float ShownLevel(int ch) const { return m_fLevel[ch]; }

    // The blink phase: written by the display thread (and RestartBlink), read by the window
    // through IsBlinkOn. A count above kBlinkMs flips the phase at the next pass; any phase
    // other than 1 is off.
    std::atomic<BYTE> m_bBlinkOn{0};
    std::atomic<int> m_nBlinkMs{0};

    // The spectrum view's drawing objects, the display thread's own (made with the loop; the
    // image on the first frame).
    std::unique_ptr<CRaster> m_pSpectrumBitmap;
    CBrush m_brBackground;
    std::unique_ptr<CPen> m_pSpectrumPen;

    // The thread procedure; pParam is the loop. Returns 1 at once for a null parameter, 0 when
    // the loop was stopped.
    static unsigned DisplayThreadProc(void* pParam);
    // One frame: the blocks that came due, meter, spectrum, duration text, handed over.
    void RefreshDisplay();

private:
    void Run();
    // Both channel traces of the block shown into pDC, which holds the spectrum image.
    void DrawSpectrum(CDrawContext* pDC);
    // The elapsed recording time into the frame being drawn, while a recording runs.
    void UpdateDurationText();

    CDisplayInputs m_in;
    CSteadyDisplayClock m_steadyClock;
    CDisplayClock* m_pClock;
    CFrameHandoff m_handoff;
    std::vector<float> m_block;  // the display's own copy of the block shown
    // What the meter shows: the peaks of the blocks that came due at the last pass that had any.
    // The display thread's own.
    float m_fLevel[2] = {0.0f, 0.0f};
    bool m_bPrepared = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bHidden{false};
    std::atomic<IFramePresenter*> m_pPresenter{nullptr};
    std::atomic<unsigned> m_nFramesComposed{0};
    // The display thread's: the UI thread is to be told of the next frame whatever the
    // presenter does (a blink flip), and the last frame's bNoInput.
    bool m_bTellNext = true;
    bool m_bLastNoInput = false;
    std::thread m_thread;
};

}  // namespace qh
