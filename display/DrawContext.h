// Drawing into a raster with the few device-context operations the meter and the spectrum view
// use, and their rules: Rectangle leaves out its right and bottom edges, LineTo leaves out its
// end point, BitBlt copies only the source pixels that exist, TextOut paints an opaque cell.
// Everything outside the target raster is clipped. A context holds no resources of its own, so
// making one per frame costs nothing.
#pragma once

#include "display/DrawTypes.h"
#include "display/Font.h"
#include "display/Raster.h"

class CDrawContext {
public:
    CDrawContext() = default;
    // Draws into pTarget; coordinates are shifted so that (nOriginX, nOriginY) lands on the
    // raster's (0, 0). A window-sized coordinate system can so draw into a raster that covers
    // only part of the window.
    explicit CDrawContext(qh::CRaster* pTarget, int nOriginX = 0, int nOriginY = 0)
        : m_pTarget(pTarget), m_nOriginX(nOriginX), m_nOriginY(nOriginY) {}

    qh::CRaster* SelectBitmap(qh::CRaster* pBitmap);
    const CPen* SelectPen(const CPen* pPen);
    const CBrush* SelectBrush(const CBrush* pBrush);
    const CFont* SelectFont(const CFont* pFont);
    COLORREF SetTextColor(COLORREF cr);
    COLORREF SetBkColor(COLORREF cr);

    void FillRect(const CRect& rect, const CBrush* pBrush);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF cr);
    // Outline in the current pen on the rectangle's border, interior in the current brush; the
    // figure covers columns left..right-1 and rows top..bottom-1.
    void Rectangle(int left, int top, int right, int bottom);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void SetPixel(int x, int y, COLORREF cr);
    // SRCCOPY of cx x cy pixels from (xSrc, ySrc) of pSrc to (x, y).
    void BitBlt(int x, int y, int cx, int cy, const CDrawContext* pSrc, int xSrc, int ySrc);
    // Text in the current font and text colour on an opaque cell of the background colour,
    // with (x, y) the cell's top-left corner.
    void TextOut(int x, int y, const char* psz);

    COLORREF GetPixel(int x, int y) const;
    qh::CRaster* Target() const { return m_pTarget; }

private:
    void Plot(int x, int y, COLORREF cr);  // logical coordinates, clipped
    void FillDevice(int left, int top, int right, int bottom, COLORREF cr);

    qh::CRaster* m_pTarget = nullptr;
    int m_nOriginX = 0;
    int m_nOriginY = 0;
    const CPen* m_pPen = nullptr;      // none selected: black
    const CBrush* m_pBrush = nullptr;  // none selected: white
    const CFont* m_pFont = nullptr;
    COLORREF m_crText = RGB(0, 0, 0);
    COLORREF m_crBk = RGB(255, 255, 255);
    int m_nPosX = 0;
    int m_nPosY = 0;
};
