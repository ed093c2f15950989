/*
 * Draws the level meter in two stages: a frame is composed in m_pBitmap, then copied to the
 * target. The first successful Draw makes that bitmap and the colour strip; after that Draw
 * compares the current settings with those the kept scale was drawn with. A mismatch goes through
 * DrawBars, which clears and paints everything, while a match repaints only the channel columns.
 * Both paths use DrawChannel for the bars and lower the peak holds once per frame, so the fall
 * rate does not depend on the path. DrawChannel takes its colours from the strip, so calling
 * DrawBars directly to show bars needs a successful Draw first.
 */
#include "display/PeakMeter.h"

#include <cmath>
#include <cstddef>
#include <new>

using qh::CPeakMeter;
using qh::CRaster;

namespace {
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kFrameGrey = RGB(50, 50, 50);
constexpr int kStripWidth = 8;
constexpr float kClipLevel = 0.99f;
constexpr float kHoldFallPerFrame = 0.01f;

// Has no general body, so only the brush and pen forms below link. A failed allocation gives null
// instead of throwing.
template <typename T>
std::unique_ptr<T> Make(COLORREF cr);
template <>
std::unique_ptr<CBrush> Make<CBrush>(COLORREF cr) {
    return std::unique_ptr<CBrush>(new (std::nothrow) CBrush(cr));
}
template <>
std::unique_ptr<CPen> Make<CPen>(COLORREF cr) {
    return std::unique_ptr<CPen>(new (std::nothrow) CPen(PS_SOLID, 1, cr));
}
// "-v" for v >= 0 into the end of text: a label for every scale mark, every frame, without
// the general formatter.
const char* FormatNegative(int v, char* text, std::size_t cap) {
    char* p = text + cap;
    *--p = '\0';
    // Digits come out lowest first, so they are written backwards: 42 stores '2', then '4', then
    // '-'. The result points into the caller's buffer, not at its start. A do loop, so that 0
    // still gets a digit.
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && p > text + 1);
    *--p = '-';
    return p;
}
}  // namespace

CPeakMeter::CPeakMeter() {
    // The class gives these arrays no initial values, and DrawChannel compares levels with the
    // holds from the first frame on.
    for (int i = 0; i < kMaxChannels; ++i) {
        m_bClip[i] = 0;
        m_fPeakHold[i] = 0.0f;
    }
    CreateGdiObjects();
}

void CPeakMeter::CreateGdiObjects() {
    m_bScaleKept = false;  // the scale is drawn again with the new objects
    m_pBrushFrame = Make<CBrush>(kFrameGrey);
    m_pBrushBlack = Make<CBrush>(RGB(0, 0, 0));
    m_crText = RGB(255, 255, 255);
    m_crBack = RGB(0, 0, 0);
    m_pPenPeak = Make<CPen>(kRed);
    m_pPenBlack = Make<CPen>(RGB(0, 0, 0));
    // A character height of 8 pixels; the nearest installed face stands in for a missing one.
    if (!m_font.CreateFont(-8, "Tahoma"))
        m_font.CreatePointFont(80, "Tahoma");
}

void CPeakMeter::ResetClip() {
    for (auto& b : m_bClip)
        b = 0;
}

void CPeakMeter::ResetClip(int nChannel) {
    if (nChannel >= 0 && nChannel < kMaxChannels)
        m_bClip[nChannel] = 0;
}

// Scales decibels linearly to pixels: with h = 120 and a 60 dB range, v = 0.5 is about -6.02 dB
// and gives 12. Levels above 1 give negative depths, and levels below the range give more than h.
int CPeakMeter::Depth(float v, int h) const {
    // Written as a negation so that NaN, like zero and negative levels, counts as silence and
    // gives an empty bar.
    if (!(v > 0.0f))
        return h;
    double d = std::log10(static_cast<double>(v)) * h * -20.0 / m_nRangeDb;
    // An infinite level would not fit an int; far above the image is all it means.
    if (d < -1e6)
        d = -1e6;
    return static_cast<int>(d);
}

// Row i counts up from the bottom. Red rises evenly, and green climbs faster until it is capped
// near mid-height, then drops over the top twentieth. With h = 100, i = 50 gives (128, 252, 0) and
// i = 99 gives almost pure red.
void CPeakMeter::PaintGradient(CDrawContext* pDC, int h) {
    const double L = h;
    if (L <= 0)
        return;
    for (int i = 0; i < h; ++i) {
        const float red = static_cast<float>(i * 255.0 / (L - 1));
        float green = i / L < 0.95
                          ? static_cast<float>(i * 500.0 / (L - 1))
                          : static_cast<float>(255.0 - (i - 0.95 * (L - 1)) * 5099.999 / (L - 1));
        if (green < 0.0f)
            green = 0.0f;
        if (green > 255.0f)
            green = 255.0f;
        const COLORREF cr = RGB(static_cast<int>(red), static_cast<int>(green), 0);
        for (int x = 0; x < kStripWidth; ++x)
            pDC->SetPixel(x, h - 1 - i, cr);
    }
}

void CPeakMeter::Draw(CDrawContext* pDC, CRect rect) {
    Draw(pDC, rect, nullptr, 0);
}

void CPeakMeter::Draw(CDrawContext* pDC, CRect rect, const float* pfLevel, int nLevels) {
    const int W = rect.Width();
    const int H = rect.Height();
    const int h = H - m_nScaleMargin;
    if (!m_pBitmap) {
        // Both images are built in locals and stored only when complete, so a non-null m_pBitmap
        // means that the strip exists too.
        std::unique_ptr<CRaster> pBitmap(new (std::nothrow) CRaster);
        std::unique_ptr<CRaster> pGradient(new (std::nothrow) CRaster);
        // Create refuses negative sizes, so a meter shorter than its scale margin gets an empty
        // strip instead of failing.
        if (!pBitmap || !pGradient || !pBitmap->Create(W, H) ||
            !pGradient->Create(kStripWidth, h > 0 ? h : 0)) {
            return;  // nothing drawn this frame; the next one tries again
        }
        CDrawContext gradientDc(pGradient.get());
        PaintGradient(&gradientDc, h);
        m_pBitmap = std::move(pBitmap);
        m_pGradient = std::move(pGradient);
        m_bScaleKept = false;
    }
    CDrawContext mem(m_pBitmap.get());
    const CRect bars(0, m_nScaleMargin, m_pBitmap->Width(), m_pBitmap->Height());
    // m_nChannels is a public field; the cap keeps channel indexes inside the 16-entry hold and
    // clip arrays.
    int nChannels = m_nChannels < kMaxChannels ? m_nChannels : kMaxChannels;
    if (pfLevel != nullptr && nLevels < nChannels)
        nChannels = nLevels;
    // The channel count is part of the key so that a dropped channel's column is wiped by a full
    // redraw. A missing brush or pen is entered as kInvalid, which avoids reading a colour through
    // null.
    const ScaleKey key{nChannels,
                       m_nRangeDb,
                       m_nScaleMargin,
                       m_crText,
                       m_crBack,
                       m_pBrushBlack ? m_pBrushBlack->Color() : CRaster::kInvalid,
                       m_pPenBlack ? m_pPenBlack->Color() : CRaster::kInvalid};
    // The test for a level source matters: this branch reads levels without checking again,
    // whereas DrawBars copes with having none.
    if (m_bScaleKept && key == m_scaleKept && (pfLevel != nullptr || m_pfLevel != nullptr)) {
        // Only the bars' columns change: each is drawn again, its frame covering it from just
        // above the bars down, and the margin above cleared (a hold line above full scale may
        // lie there).
        for (int ch = 0; ch < nChannels; ++ch) {
            // The bounds must match the frame in DrawChannel, which spans x - 1 to x + 9 with x =
            // 18 + 15 * ch: channel 1 covers 32 to 42.
            mem.FillRect(CRect(17 + 15 * ch, 0, 27 + 15 * ch, bars.top - 1), m_pBrushBlack.get());
            const float v =
                pfLevel != nullptr ? pfLevel[ch] : m_pfLevel[ch].load(std::memory_order_relaxed);
            DrawChannel(&mem, ch, v, bars.top, bars.bottom);
        }
        for (float& hold : m_fPeakHold)
            hold -= kHoldFallPerFrame;
    } else {
        // Lowers the holds itself, so this branch must not do it again.
        DrawBars(&mem, bars, pfLevel, nLevels);
        m_scaleKept = key;
        m_bScaleKept = true;
    }
    // Copies at the bitmap's size; a later rect of another size only moves the meter.
    pDC->BitBlt(rect.left, rect.top, m_pBitmap->Width(), m_pBitmap->Height(), &mem, 0, 0);
}

void CPeakMeter::DrawBars(CDrawContext* pDC, const CRect& rectBars) {
    DrawBars(pDC, rectBars, nullptr, 0);
}

void CPeakMeter::DrawBars(CDrawContext* pDC, const CRect& rectBars, const float* pfLevel,
                          int nLevels) {
    const int top = rectBars.top;
    const int bottom = rectBars.bottom;
    const int h = bottom - top;
    // Starts above the bars so that the clip squares and any hold line in the margin are cleared
    // too.
    pDC->FillRect(CRect(rectBars.left, top - m_nScaleMargin, rectBars.right, bottom),
                  m_pBrushBlack.get());
    int nChannels = m_nChannels < kMaxChannels ? m_nChannels : kMaxChannels;
    if (pfLevel != nullptr && nLevels < nChannels)
        nChannels = nLevels;
    // Without levels the background and scale are still painted.
    const bool haveLevels = pfLevel != nullptr || m_pfLevel != nullptr;
    for (int ch = 0; ch < nChannels && haveLevels; ++ch) {
        const float v =
            pfLevel != nullptr ? pfLevel[ch] : m_pfLevel[ch].load(std::memory_order_relaxed);
        DrawChannel(pDC, ch, v, top, bottom);
    }
    DrawScale(pDC, top, h);

    for (float& hold : m_fPeakHold)
        hold -= kHoldFallPerFrame;
}

void CPeakMeter::DrawChannel(CDrawContext* pDC, int ch, float v, int top, int bottom) {
    const int h = bottom - top;
    const int x = 18 + 15 * ch;
    const int y1 = Depth(v, h);
    // A NaN level fails both comparisons, so it changes neither the hold nor the latch.
    if (v > m_fPeakHold[ch])
        m_fPeakHold[ch] = v;
    if (v > kClipLevel)
        m_bClip[ch] = 1;
    pDC->FillSolidRect(x - 1, 2, 10, 10, m_bClip[ch] == 1 ? kRed : kFrameGrey);
    if (m_pbPeaksRead != nullptr)
        *m_pbPeaksRead = 1;

    // The frame is painted before the strip and the hold line because it wipes the previous
    // frame's bar; otherwise a falling level would leave its old top behind.
    pDC->SelectBrush(m_pBrushFrame.get());
    pDC->SelectPen(m_pPenBlack.get());
    pDC->Rectangle(x - 1, top - 1, x + 9, bottom);

    // The strip's colours are tied to heights: a louder level uncovers more of it.
    CDrawContext strip(m_pGradient.get());
    // The same y1 offsets source and target, which keeps each colour at its own height. A level at
    // or below the bottom of the range draws no bar.
    if (y1 < h)
        pDC->BitBlt(x, top + y1, kStripWidth, h - y1, &strip, 0, y1);

    const int yHold = top + Depth(m_fPeakHold[ch], h);
    pDC->SelectPen(m_pPenPeak.get());
    pDC->MoveTo(x, yHold);
    pDC->LineTo(x + kStripWidth, yHold);
}

void CPeakMeter::DrawScale(CDrawContext* pDC, int top, int h) {
    pDC->SelectFont(&m_font);
    pDC->SelectBrush(m_pBrushBlack.get());
    pDC->SetBkColor(m_crBack);
    pDC->SelectPen(m_pPenBlack.get());
    pDC->SetTextColor(m_crText);
    const int n = m_nRangeDb / 3;
    char szLabel[16];
    for (int i = 0; i < n; ++i) {
        // Multiplying before dividing keeps the fraction: with h = 125 and n = 20, mark 7 is 43
        // pixels down, not 42. A range under 3 dB makes n zero and skips the loop, so nothing
        // divides by zero.
        const int ty = top + h * i / n;
        pDC->MoveTo(28, ty);
        pDC->LineTo(31, ty);
        // The top mark stays unlabelled, since FormatNegative would write "-0".
        if (3 * i != 0)
            pDC->TextOut(1, ty - 5, FormatNegative(3 * i, szLabel, sizeof(szLabel)));
    }
}
