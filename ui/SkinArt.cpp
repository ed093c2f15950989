#include "ui/SkinArt.h"

#include <wx/dcmemory.h>
#include <wx/icon.h>

#include <algorithm>

namespace qh::ui {

namespace {
wxBitmap Blank(int w, int h, const wxColour& fill, wxMemoryDC& dc) {
    wxBitmap bmp(w, h, 24);
    dc.SelectObject(bmp);
    dc.SetBackground(wxBrush(fill));
    dc.Clear();
    return bmp;
}

// A grey circle with a dark quaver stem: recognisable at 16 and 32 pixels.
wxBitmap Logo(int size) {
    wxMemoryDC dc;
    wxBitmap bmp = Blank(size, size, *wxBLACK, dc);
    dc.SetPen(wxPen(wxColour(160, 160, 160)));
    dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
    dc.DrawEllipse(0, 0, size, size);
    const int u = size / 8;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(32, 32, 32)));
    dc.DrawEllipse(2 * u, 5 * u, 3 * u, 2 * u);
    dc.DrawRectangle(4 * u, 1 * u, std::max(1, u), 5 * u);
    dc.DrawRectangle(4 * u, 1 * u, 2 * u, std::max(1, u));
    dc.SelectObject(wxNullBitmap);
    return bmp;
}
}  // namespace

wxBitmap MakeCloseGlyph() {
    wxMemoryDC dc;
    wxBitmap bmp = Blank(12, 12, *wxBLACK, dc);
    dc.SetPen(wxPen(*wxWHITE, 2));
    dc.DrawLine(2, 2, 10, 10);
    dc.DrawLine(10, 2, 2, 10);
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

wxBitmap MakeMinimizeGlyph() {
    wxMemoryDC dc;
    wxBitmap bmp = Blank(12, 12, *wxBLACK, dc);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(3, 8, 6, 2);
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

wxBitmap MakeLogo() {
    return Logo(16);
}

wxIconBundle MakeAppIcon() {
    wxIconBundle icons;
    for (int size : {32, 16}) {
        wxIcon icon;
        icon.CopyFromBitmap(Logo(size));
        icons.AddIcon(icon);
    }
    return icons;
}

}  // namespace qh::ui
