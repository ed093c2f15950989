// Putting a view's image straight onto the screen, past the toolkit's repaint cycle: the live
// display changes 20 times a second, and a toolkit repaint per frame costs a double-buffered
// repaint, main-loop wake-ups and a composite of the whole window. Each display system has its
// own way (ScreenPutGtk.cpp picks X or Wayland; elsewhere there is none and the view paints
// through the toolkit).
#pragma once

#include <cstdint>
#include <memory>

class wxWindow;

namespace qh::ui {

class IScreenPut {
public:
    virtual ~IScreenPut() = default;

    // The picture the next Put shows, 0x00RRGGBB, row after row without padding, in the view's
    // own (logical) pixels. Every pixel is to be written before the Put.
    virtual std::uint32_t* Pixels() = 0;
    // The picture last put (or zeros before the first).
    virtual const std::uint32_t* Shown() const = 0;
    // UI thread: the picture onto the screen; it leaves with the main loop's next flush.
    virtual void Put() = 0;
    // UI thread: the view was hidden; what was put must not stay on the screen.
    virtual void Hide() {}
    // Screen pixels per picture pixel (each shows as a square of them).
    virtual int Scale() const { return 1; }
};

// True once w is far enough on the screen to ask whether images can go straight onto it.
bool ScreenPutReady(wxWindow* w);
// A way onto the screen for w's nWidth x nHeight pixels, or nullptr where the display offers
// none that gives the same picture.
std::unique_ptr<IScreenPut> MakeScreenPut(wxWindow* w, int nWidth, int nHeight);

}  // namespace qh::ui
