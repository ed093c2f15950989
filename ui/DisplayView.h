// One image of the live display (the peak meter or the spectrum view) at its place in the main
// window. It sits above the group box the spectrum lies in, which would otherwise cover the
// window's own painting, and hands every mouse event on to the window in the window's
// coordinates, so click zones and dragging work over the images as anywhere else.
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/window.h>

#include <atomic>
#include <memory>

#include "ui/ScreenPut.h"

namespace qh {
class CRaster;
}  // namespace qh

namespace qh::ui {

class CDisplayView : public wxWindow {
public:
    // A view of nWidth x nHeight pixels with its top-left corner at pos of the parent's client
    // area; its bitmap is made here and refilled for every frame.
    CDisplayView(wxWindow* parent, const wxPoint& pos, int nWidth, int nHeight);

    // Shows the raster's pixels (0x00BBGGRR). UI thread. Where the display allows, they go
    // straight onto the screen (ScreenPut.h); otherwise into the bitmap, with a repaint.
    void ShowFrame(const CRaster& raster);
    // Any thread, once IsDirect (which the UI thread saw before it handed the view over): the
    // raster straight onto the screen, touching nothing of the toolkit; the bitmap follows at
    // the next repaint. False when it could not go there now.
    bool PutFrame(const CRaster& raster);
    // The way straight onto the screen (null when there is none). See ScreenPut.h for which of
    // its calls other threads may make.
    IScreenPut* ScreenPut() const { return m_pPut.load(std::memory_order_acquire); }
    // Shows or hides the view itself, and with it what was put straight onto the screen.
    bool Show(bool bShow = true) override;

    // The picture last shown.
    const wxBitmap& Bitmap() const;
    // True once pictures go straight onto the screen.
    bool IsDirect() const { return ScreenPut() != nullptr; }
    // Screen pixels per picture pixel on that way (2 on a Wayland output at scale 2).
    int DirectScale() const {
        IScreenPut* put = ScreenPut();
        return put != nullptr ? put->Scale() : 1;
    }
    // True once the view has asked the display whether pictures can go straight on screen.
    bool AskedForDirect() const { return m_bTriedDirect; }
    // Under the put's lock: changes whenever what was put may have left the screen (the view
    // hidden, or the put following the window anew), so a caller that skips putting a picture
    // it put before can tell whether the screen still holds it.
    unsigned Placement() const { return m_nPlacement; }

    // Not a tab stop: the window's tab order is its controls'.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

protected:
    // Paints the picture at a repaint, when it does not go straight onto the screen: the
    // bitmap, unless a view draws its picture itself.
    virtual void PaintPicture(wxDC& dc);

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);

    // The directly put image into the bitmap, when it is newer.
    void SyncBitmap() const;
    // The raster into the direct image and onto the screen; the put's lock is held.
    bool PutLocked(const CRaster& raster);

    mutable wxBitmap m_bitmap;
    int m_nWidth = 0, m_nHeight = 0;  // the bitmap's, read without the toolkit
    std::unique_ptr<IScreenPut> m_put;
    // m_put once made, published for the display thread, which may already hold the view (the
    // duration's view makes its put at its first text): made once, never replaced.
    std::atomic<IScreenPut*> m_pPut{nullptr};
    bool m_bTriedDirect = false;
    unsigned m_nPlacement = 0;  // under the put's lock
    // The direct image holds a newer picture; set by whichever thread put it.
    mutable std::atomic<bool> m_bBitmapStale{false};
};

}  // namespace qh::ui
