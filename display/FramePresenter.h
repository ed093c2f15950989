// A way for the display thread to put its frames on the screen itself, so that a frame wakes no
// other thread. The window provides one (ui/) once its views can take frames from any thread;
// until then, and whenever Present says no, the frame goes to the UI thread through the
// hand-off as before.
#pragma once

#include "display/FrameHandoff.h"

namespace qh {

class IFramePresenter {
public:
    virtual ~IFramePresenter() = default;

    // Display thread: the frame onto the screen. False when it was not shown (the UI thread
    // then gets it).
    virtual bool Present(const CDisplayFrame& frame) = 0;
    // Display thread: whether a frame composed now would be seen. Where the display says when
    // a window is shown (a Wayland compositor's frame callbacks), a window nobody sees gets no
    // frames.
    virtual bool Wanted() = 0;
    // Display thread, when not Wanted: waits until a frame may be wanted again, Interrupt is
    // called, or nMs pass.
    virtual void Wait(int nMs) = 0;
    // Any thread: ends the current Wait early, or the next one at once.
    virtual void Interrupt() = 0;
};

}  // namespace qh
