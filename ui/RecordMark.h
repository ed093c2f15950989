// The record square: black while no recording runs, a steady red outline round black while
// armed (ready, nothing written yet), and while recording red and black in turn with the
// display's blink. It is a small view of its own: once that goes straight onto the screen, the
// display thread puts each new phase itself with the frame that carries it (PutPhase), so the
// blink wakes no other thread. Where it does not (no way straight onto the screen), the UI
// thread shows each phase and the toolkit paints it.
//
// What both threads share (the state, the composition, the look last put and the view's
// placement it was put in) is guarded by the view's screen lock. The UI thread sets the state
// at every start, stop and arming; the display thread only ever puts the phases of a running
// recording.
#pragma once

#include "display/Raster.h"
#include "ui/DisplayView.h"

namespace qh::ui {

class CRecordMark : public CDisplayView {
public:
    enum class EState : unsigned char { Stopped, Armed, Recording };

    // rect: the square's place in parent's client area.
    CRecordMark(wxWindow* parent, const wxRect& rect);

    // UI thread: the recorder's state and the blink's phase now, shown at once (the same look
    // again is not shown again).
    void Show(EState state, bool bBlinkOn);
    // Any thread, with each frame: while a recording runs, the phase straight onto the screen
    // when it is not there already (a new phase, or the view placed anew since). False when it
    // could not be put: the UI thread is to Show it.
    bool PutPhase(bool bBlinkOn);

private:
    enum class ELook : unsigned char { None, Dark, Lit, Outline };

    static ELook LookOf(EState state, bool bBlinkOn);
    // The look into m_raster; under the lock once the view goes straight onto the screen.
    void Compose(ELook look);
    // Through the toolkit, the look the UI thread last showed, drawn as such (no bitmap).
    void PaintPicture(wxDC& dc) override;

    CRaster m_raster;
    ELook m_painted = ELook::Dark;  // UI thread: what the toolkit paints
    // Under the screen lock:
    EState m_state = EState::Stopped;
    ELook m_put = ELook::None;   // the look last put straight onto the screen
    unsigned m_nPutPlacement = 0;  // the view's placement it was put in
};

}  // namespace qh::ui
