/*
 * Draws fills, outlines, lines, raster copies and text into the pixel rows of the selected target.
 * Callers pass logical coordinates; the origin is subtracted and the result clipped to the raster
 * before memory is written. Rectangles and text backgrounds go through FillDevice to FillPixels,
 * lines through WalkLine, single pixels through Plot. Target, pen, brush, font, colours and
 * position persist between calls. Selected objects are held by pointer and not owned, so they must
 * outlive their use here. Without a target, drawing calls change no pixels.
 */
#include "display/DrawContext.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

using qh::CRaster;
#endif

namespace {
// n pixels of one colour. The meter and the spectrum fill about 40 000 pixels a frame; a plain
// loop stores one pixel at a time.
void FillPixels(COLORREF* p, std::ptrdiff_t n, COLORREF cr) {
    std::ptrdiff_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(static_cast<int>(cr));
    // Unaligned stores, because a run can start at any column. The three loops share i: for n = 15
    // they write 8, then 4, then 3 pixels. Without SSE2 the last loop does the whole run.
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
    }
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
#endif
    for (; i < n; ++i)
        p[i] = cr;
}

// No pen selected still draws, in black; a selected pen that was never created suppresses the
// drawing. Callers test this before asking PenColor.
bool PenDraws(const CPen* pPen) {
    return pPen == nullptr || pPen->IsCreated();
}
COLORREF PenColor(const CPen* pPen) {
    return pPen == nullptr ? RGB(0, 0, 0) : pPen->Color();
}
}  // namespace

// Unlike the pen, brush and font selectors, this one accepts null, which detaches the raster and
// turns drawing into a no-op.
CRaster* CDrawContext::SelectBitmap(CRaster* pBitmap) {
    CRaster* pOld = m_pTarget;
    m_pTarget = pBitmap;
    return pOld;
}

// Null keeps the current pen. The first call returns null when none was selected before, and
// passing that null back does not bring the default black pen back.
const CPen* CDrawContext::SelectPen(const CPen* pPen) {
    const CPen* pOld = m_pPen;
    if (pPen != nullptr)
        m_pPen = pPen;
    return pOld;
}

const CBrush* CDrawContext::SelectBrush(const CBrush* pBrush) {
    const CBrush* pOld = m_pBrush;
    if (pBrush != nullptr)
        m_pBrush = pBrush;
    return pOld;
}

const CFont* CDrawContext::SelectFont(const CFont* pFont) {
    const CFont* pOld = m_pFont;
    if (pFont != nullptr)
        m_pFont = pFont;
    return pOld;
}

COLORREF CDrawContext::SetTextColor(COLORREF cr) {
    const COLORREF old = m_crText;
    m_crText = cr;
    return old;
}

COLORREF CDrawContext::SetBkColor(COLORREF cr) {
    const COLORREF old = m_crBk;
    m_crBk = cr;
    return old;
}

void CDrawContext::Plot(int x, int y, COLORREF cr) {
    x -= m_nOriginX;
    y -= m_nOriginY;
    if (m_pTarget != nullptr && m_pTarget->Contains(x, y))
        m_pTarget->Row(y)[x] = cr;
}

// Takes logical coordinates with right and bottom exclusive. With origin 100, columns 90 to 120
// become -10 to 20 and are cut to 0 to 20, or to the raster's width if that is smaller. Empty or
// inverted rectangles draw nothing.
void CDrawContext::FillDevice(int left, int top, int right, int bottom, COLORREF cr) {
    if (m_pTarget == nullptr)
        return;
    left = std::max(left - m_nOriginX, 0);
    right = std::min(right - m_nOriginX, m_pTarget->Width());
    top = std::max(top - m_nOriginY, 0);
    bottom = std::min(bottom - m_nOriginY, m_pTarget->Height());
    if (right <= left || bottom <= top)
        return;
    // Here right equals the width, so rows times right is the pixel count; the cast makes the
    // product in ptrdiff_t rather than int.
    if (left == 0 && right == m_pTarget->Width()) {
        // Whole rows lie end to end: one run.
        FillPixels(m_pTarget->Row(top), static_cast<std::ptrdiff_t>(bottom - top) * right, cr);
        return;
    }
    for (int y = top; y < bottom; ++y)
        FillPixels(m_pTarget->Row(y) + left, right - left, cr);
}

// A null brush fills nothing here, whereas Rectangle with no brush selected fills white.
void CDrawContext::FillRect(const CRect& rect, const CBrush* pBrush) {
    if (pBrush == nullptr || !pBrush->IsCreated())
        return;
    FillDevice(rect.left, rect.top, rect.right, rect.bottom, pBrush->Color());
}

void CDrawContext::FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) {
    FillDevice(x, y, x + cx, y + cy, cr);
}

void CDrawContext::Rectangle(int left, int top, int right, int bottom) {
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1)
        return;
    // The interior is inset by one pixel on each side: for (2, 3, 6, 7) it is columns 3 to 4 and
    // rows 4 to 5, inside a border on columns 2 and 5 and rows 3 and 6. A figure one or two pixels
    // wide has no interior, and FillDevice drops the empty range.
    if (m_pBrush == nullptr) {
        FillDevice(left + 1, top + 1, right - 1, bottom - 1, RGB(255, 255, 255));
    } else if (m_pBrush->IsCreated()) {
        FillDevice(left + 1, top + 1, right - 1, bottom - 1, m_pBrush->Color());
    }
    if (!PenDraws(m_pPen))
        return;
    const COLORREF cr = PenColor(m_pPen);
    FillDevice(left, top, right, top + 1, cr);
    FillDevice(left, bottom - 1, right, bottom, cr);
    FillDevice(left, top, left + 1, bottom, cr);
    FillDevice(right - 1, top, right, bottom, cr);
}

void CDrawContext::MoveTo(int x, int y) {
    m_nPosX = x;
    m_nPosY = y;
}

namespace {

// Bresenham along the major axis from (x0, y0), stopping one pixel short of the end point:
// plot(px, py) for each pixel, or where the caller knows every pixel is inside, step(dMinor,
// dMajor) moving a pointer (no bounds to test per pixel).
template <typename Plot>
void WalkLine(int x0, int y0, int x1, int y1, Plot plot) {
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int px = x0;
    int py = y0;
    if (dx >= dy) {
        // err decides when the minor axis steps. From (0, 0) to (4, 2) it runs 0, 4, 0, 4 and
        // plots (0, 0), (1, 0), (2, 1), (3, 1). A tie at 0 stays on the current row, so the same
        // line walked backwards can cover other pixels.
        int err = 2 * dy - dx;
        for (int i = 0; i < dx; ++i) {
            plot(px, py);
            if (err > 0) {
                py += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
            px += sx;
        }
    } else {
        int err = 2 * dx - dy;
        for (int i = 0; i < dy; ++i) {
            plot(px, py);
            if (err > 0) {
                px += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
            py += sy;
        }
    }
}

}  // namespace

void CDrawContext::LineTo(int x, int y) {
    const int x0 = m_nPosX;
    const int y0 = m_nPosY;
    // The position moves even when nothing is drawn, so a chain of LineTo calls stays connected.
    // Since the end point is left out, each joint is drawn by the next segment, and a zero-length
    // line draws nothing.
    m_nPosX = x;
    m_nPosY = y;
    if (!PenDraws(m_pPen) || m_pTarget == nullptr)
        return;
    const COLORREF cr = PenColor(m_pPen);
    const int ox = m_nOriginX, oy = m_nOriginY;
    // Both ends inside: so is every pixel between them, and none needs testing (the spectrum
    // draws hundreds of these a frame).
    if (m_pTarget->Contains(x0 - ox, y0 - oy) && m_pTarget->Contains(x - ox, y - oy)) {
        CRaster& target = *m_pTarget;
        WalkLine(x0 - ox, y0 - oy, x - ox, y - oy,
                 [&target, cr](int px, int py) { target.Row(py)[px] = cr; });
        return;
    }
    // Plot subtracts the origin itself, so this walk stays in logical coordinates, unlike the one
    // above. It visits pixels outside the raster too and drops them one at a time.
    WalkLine(x0, y0, x, y, [this, cr](int px, int py) { Plot(px, py, cr); });
}

void CDrawContext::SetPixel(int x, int y, COLORREF cr) {
    Plot(x, y, cr);
}

void CDrawContext::BitBlt(int x, int y, int cx, int cy, const CDrawContext* pSrc, int xSrc,
                          int ySrc) {
    if (m_pTarget == nullptr || pSrc == nullptr || pSrc->m_pTarget == nullptr)
        return;
    const CRaster& src = *pSrc->m_pTarget;
    // Both rectangles in raster coordinates; only pixels inside both rasters move.
    int sx = xSrc - pSrc->m_nOriginX;
    int sy = ySrc - pSrc->m_nOriginY;
    int dx = x - m_nOriginX;
    int dy = y - m_nOriginY;
    int w = cx;
    int h = cy;
    // Cuts one axis for source and destination together, so the pixels kept stay paired. With s =
    // -2, d = 5, n = 10 and limits 6 and 12, skip is 2, giving s = 0, d = 7, n = 8, and then n =
    // 5, the room left in the destination.
    auto clip = [](int& s, int& d, int& n, int sLimit, int dLimit) {
        const int skip = std::max({0, -s, -d});
        s += skip;
        d += skip;
        n -= skip;
        n = std::min({n, sLimit - s, dLimit - d});
    };
    clip(sx, dx, w, src.Width(), m_pTarget->Width());
    clip(sy, dy, h, src.Height(), m_pTarget->Height());
    if (w <= 0 || h <= 0)
        return;
    for (int r = 0; r < h; ++r) {
        std::memmove(m_pTarget->Row(dy + r) + dx, src.Row(sy + r) + sx,
                     static_cast<std::size_t>(w) * sizeof(COLORREF));
    }
}

void CDrawContext::TextOut(int x, int y, const char* psz) {
    if (psz == nullptr || m_pFont == nullptr || !m_pFont->IsCreated())
        return;
    const CFont& font = *m_pFont;
    // The background goes down for the whole string before any glyph, so a glyph reaching over its
    // neighbour's area is not erased by it.
    FillDevice(x, y, x + font.TextWidth(psz), y + font.CellHeight(), m_crBk);
    if (m_pTarget == nullptr)
        return;
    CRaster& target = *m_pTarget;
    const int baseline = y + font.Ascent();
    int pen = x;
    for (; *psz != '\0'; ++psz) {
        const CFont::Glyph& g = font.GetGlyph(*psz);
        const std::uint8_t* cov = font.Coverage(g);
        // The glyph's box in raster coordinates, cut to the raster once instead of per pixel.
        const int gx = pen + g.nLeft - m_nOriginX;
        // nTop counts upwards from the baseline while rows grow downwards, hence the subtraction.
        const int gy = baseline - g.nTop - m_nOriginY;
        // Columns c0 to c1 - 1 of the glyph fall inside the raster: with gx = -3 and a width of 8,
        // drawing starts at column 3. A blank glyph has no rows, so only the pen advances. Ink is
        // cut to the raster, not to the text cell.
        const int c0 = std::max(0, -gx);
        const int c1 = std::min(g.nWidth, target.Width() - gx);
        const int r0 = std::max(0, -gy);
        const int r1 = std::min(g.nRows, target.Height() - gy);
        for (int r = r0; r < r1; ++r) {
            COLORREF* row = target.Row(gy + r) + gx;
            const std::uint8_t* line = cov + r * g.nWidth;
            for (int c = c0; c < c1; ++c) {
                if (line[c] != 0)
                    row[c] = m_crText;
            }
        }
        pen += g.nAdvance;
    }
}

COLORREF CDrawContext::GetPixel(int x, int y) const {
    if (m_pTarget == nullptr)
        return CRaster::kInvalid;
    return m_pTarget->GetPixel(x - m_nOriginX, y - m_nOriginY);
}
