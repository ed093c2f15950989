// One image of the live display (the peak meter or the spectrum view) at its place in the main
// window. It sits above the group box the spectrum lies in, which would otherwise cover the
// window's own painting, and hands every mouse event on to the window in the window's
// coordinates, so click zones and dragging work over the images as anywhere else.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

class CRaster;

class CDisplayView : public wxWindow {
public:
    // A view of nWidth x nHeight pixels with its top-left corner at pos of the parent's client
    // area; its bitmap is made here and refilled for every frame.
    CDisplayView(wxWindow* parent, const wxPoint& pos, int nWidth, int nHeight);

    // Copies the raster's pixels (0x00BBGGRR) into the bitmap and repaints. UI thread.
    void Show(const CRaster& raster);

    const wxBitmap& Bitmap() const { return m_bitmap; }

    // Not a tab stop: the window's tab order is its controls'.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);

    wxBitmap m_bitmap;
};
