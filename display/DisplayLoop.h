// The display thread: every 50 ms it draws the peak meter and both lanes of the spectrum view
// into rasters, hands the finished frame to the UI thread, writes the duration text while a
// recording runs, and about once a second flips the recording indicator's blink phase and asks
// the window to repaint. It never touches the window or the toolkit: the UI thread collects the
// results from Handoff() when the notification hook tells it to.
//
// Each pass shows the newest block that has come due in the state's block history (blocks that
// the capture thread delivers in bursts are spread over the frames until the next burst), and
// the meter shows the largest peaks of all blocks that came due since the previous pass. The
// meter reads these levels from the loop (Prepare points it at them); it still acknowledges
// each read through the state's m_bPeaksRead, so the state's running peaks keep their meaning.
//
// The thread runs at the lowest scheduling priority from Start until Stop; Stop cuts the sleep
// short, waits for the pass in progress and joins. The window stops it before it frees the
// blocks, and the loop's own destructor stops it too. While the window is hidden (SetHidden)
// the thread draws and hands over nothing and sleeps until it is shown again or stopped.
//
// The window's part, in order: InitState, SetFrameReadyHook (the hook posts a call to the UI
// thread), Start last in its initialisation. On that call: Handoff().TakeLatest() gives the
// newest frame (copy its meter to kMeterRect's corner and its spectrum to (kSpectrumLeft,
// kSpectrumTop), set the duration text when bDuration), and TakeRepaintRequest() says whether to
// repaint the whole window for the blink. When closing: Stop before FreeBlocks. A loop held as a
// member of the window class is destroyed, and so stopped, before the state it draws from.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "display/DisplayClock.h"
#include "display/DrawContext.h"
#include "display/FrameHandoff.h"

class CRecorderState;

class CDisplayLoop {
public:
    static constexpr CRect kMeterRect{400, 25, 450, 320};
    static constexpr int kSpectrumLeft = 100;
    static constexpr int kSpectrumTop = 170;
    static constexpr int kPeriodMs = 50;
    static constexpr int kBlinkMs = 1000;

    // pClock null: real time. The state must be initialised before Prepare or Start.
    explicit CDisplayLoop(CRecorderState& state, CDisplayClock* pClock = nullptr);
    ~CDisplayLoop();
    CDisplayLoop(const CDisplayLoop&) = delete;
    CDisplayLoop& operator=(const CDisplayLoop&) = delete;

    // UI thread: the notification hook (see CFrameHandoff), set before Start.
    void SetFrameReadyHook(CFrameHandoff::NotifyHook pfn, void* pUser);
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

    // The thread procedure; pParam is the loop. Returns 1 at once for a null parameter, 0 when
    // the loop was stopped.
    static unsigned DisplayThreadProc(void* pParam);
    // One frame: the blocks that came due, meter, spectrum, duration text, handed over.
    void RefreshDisplay();
    // Both channel traces of the block shown into pDC, which holds the spectrum image.
    void DrawSpectrum(CDrawContext* pDC);
    // The elapsed recording time into the frame being drawn.
    void UpdateDurationText();

private:
    void Run();

    CRecorderState& m_state;
    CSteadyDisplayClock m_steadyClock;
    CDisplayClock* m_pClock;
    CFrameHandoff m_handoff;
    std::vector<float> m_block;  // the display's own copy of the block shown
    // What the meter shows: the peaks of the blocks that came due at the last pass that had any.
    std::atomic<float> m_fLevel[2] = {{0.0f}, {0.0f}};
    bool m_bPrepared = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bHidden{false};
    std::thread m_thread;
};
