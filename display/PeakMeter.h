// The two-channel level meter: a bar per channel on a 60 dB scale, a red peak-hold line that
// falls back by 0.01 of full scale per frame, a clip square that latches red above 0.99, and a
// scale labelled every 3 dB. It composes the meter in its own image and copies it to the target
// in one operation; from frame to frame only the bars' columns change there, so after the first
// frame only they are composed again, over the scale kept from it. Levels come from the capture
// thread and the clip latches are cleared from the window, so both are atomics; everything else
// belongs to the drawing thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "display/DrawContext.h"
#include "display/DrawTypes.h"
#include "display/Font.h"
#include "display/Raster.h"

namespace qh {

class CPeakMeter {
public:
    static constexpr int kMaxChannels = 16;
    static constexpr int kVertical = 0x10;

    CPeakMeter();
    CPeakMeter(const CPeakMeter&) = delete;
    CPeakMeter& operator=(const CPeakMeter&) = delete;

    void CreateGdiObjects();
    // Clears every latch, or the latch of one channel 0..15 (other indexes are ignored).
    void ResetClip();
    void ResetClip(int nChannel);
    // One frame of the meter into pDC at rect, at the levels m_pfLevel points to. The first
    // call fixes the image size for good.
    void Draw(CDrawContext* pDC, CRect rect);
    // The same at the caller's levels for this frame (nLevels of them; channels beyond are not
    // drawn): m_pfLevel is left as it is.
    void Draw(CDrawContext* pDC, CRect rect, const float* pfLevel, int nLevels);
    // Paints the image: rectBars is the bars area in image coordinates.
    void DrawBars(CDrawContext* pDC, const CRect& rectBars);
    void DrawBars(CDrawContext* pDC, const CRect& rectBars, const float* pfLevel, int nLevels);

    // Pixels from the top of a bars area of height h down to the top of a bar at level v.
    int Depth(float v, int h) const;

    std::atomic<float>* m_pfLevel = nullptr;             // the owner's peaks, m_nChannels of them
    std::atomic<std::uint8_t>* m_pbPeaksRead = nullptr;  // set to 1 when the peaks were read
    int m_nFlags = kVertical;
    int m_nChannels = 2;
    std::atomic<std::uint8_t> m_bClip[kMaxChannels];
    float m_fPeakHold[kMaxChannels];
    int m_nScaleMargin = 15;
    std::unique_ptr<CRaster> m_pBitmap;    // whole meter, made on the first Draw
    std::unique_ptr<CRaster> m_pGradient;  // 8 x bars height, painted once
    std::unique_ptr<CBrush> m_pBrushBlack;
    std::unique_ptr<CBrush> m_pBrushFrame;
    CFont m_font;
    std::unique_ptr<CPen> m_pPenPeak;
    std::unique_ptr<CPen> m_pPenBlack;
    COLORREF m_crText = RGB(255, 255, 255);
    COLORREF m_crBack = RGB(0, 0, 0);
    int m_nRangeDb = 60;

private:
    void PaintGradient(CDrawContext* pDC, int h);
    // One channel's column: clip square, frame, bar and hold line.
    void DrawChannel(CDrawContext* pDC, int ch, float v, int top, int bottom);
    void DrawScale(CDrawContext* pDC, int top, int h);
    // What the scale kept in m_pBitmap was drawn with; a change draws the image whole again.
    struct ScaleKey {
        int nChannels, nRangeDb, nScaleMargin;
        COLORREF crText, crBack, crClear, crTicks;
        bool operator==(const ScaleKey& o) const {
            return nChannels == o.nChannels && nRangeDb == o.nRangeDb &&
                   nScaleMargin == o.nScaleMargin && crText == o.crText && crBack == o.crBack &&
                   crClear == o.crClear && crTicks == o.crTicks;
        }
    };
    ScaleKey m_scaleKept{};
    bool m_bScaleKept = false;
};

}  // namespace qh
