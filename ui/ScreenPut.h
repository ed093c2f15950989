// Putting a view's image straight onto the screen, past the toolkit's repaint cycle: the live
// display changes 20 times a second, and a toolkit repaint per frame costs a double-buffered
// repaint, main-loop wake-ups and a composite of the whole window. Each display system has its
// own way (ScreenPutGtk.cpp picks X or Wayland; elsewhere there is none and the view paints
// through the toolkit).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class wxWindow;

namespace qh::ui {

// Threads: a put is made and released on the UI thread. Pixels, Shown, Put and Wanted may be
// used from one other thread (the display thread) too, and then every use, on either thread,
// holds Lock() for its whole length: Track and Hide change what Put puts on, and the
// buffers Pixels and Shown hand out change with each Put. Nothing in Put, Wanted or Wait
// touches the toolkit. The lock may be taken again by its holder (a view composing a picture
// under it puts it under it too).
class IScreenPut {
public:
    virtual ~IScreenPut() = default;

    // The picture the next Put shows, 0x00RRGGBB, row after row without padding, in the view's
    // own (logical) pixels. Every pixel is to be written before the Put.
    virtual std::uint32_t* Pixels() = 0;
    // The picture last put (or zeros before the first).
    virtual const std::uint32_t* Shown() const = 0;
    // The picture onto the screen, sent at once. False when it could not go there now (the
    // window has no surface, or is hidden).
    virtual bool Put() = 0;
    // UI thread: the view was hidden; what was put must not stay on the screen.
    virtual void Hide() {}
    // UI thread, whenever the toolkit paints the view (mapped again, moved, a new scale):
    // follows the window, so that the next Put lands where the view now is, and clears Hide.
    virtual void Track() {}
    // Screen pixels per picture pixel (each shows as a square of them).
    virtual int Scale() const { return 1; }
    // Whether a picture put now would be seen, as far as the display tells (a compositor's
    // frame callbacks); where it tells nothing, true.
    virtual bool Wanted() { return true; }
    // When not Wanted: waits, without the lock, until it may be again, Interrupt, or nMs pass.
    virtual void Wait(int nMs) { (void)nMs; }
    // Any thread: ends the current Wait early, or the next one at once.
    virtual void Interrupt() {}
    // UI thread: from now on Wanted follows what the display tells (where it tells anything).
    virtual void WatchFrames() {}

    std::recursive_mutex& Lock() { return m_lock; }

private:
    std::recursive_mutex m_lock;
};

// True once w is far enough on the screen to ask whether images can go straight onto it.
bool ScreenPutReady(wxWindow* w);
// A way onto the screen for w's nWidth x nHeight pixels, or nullptr where the display offers
// none that gives the same picture.
std::unique_ptr<IScreenPut> MakeScreenPut(wxWindow* w, int nWidth, int nHeight);

}  // namespace qh::ui
