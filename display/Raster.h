// An off-screen image of 32-bit pixels (0x00BBGGRR), the stand-in for a bitmap compatible with
// the screen. Its pixels are allocated once by Create and kept; drawing happens through
// CDrawContext.
#pragma once

#include <memory>

#include "display/DrawTypes.h"

namespace qh {

class CRaster {
public:
    CRaster() = default;
    CRaster(const CRaster&) = delete;
    CRaster& operator=(const CRaster&) = delete;

    // Allocates nWidth x nHeight black pixels. A zero width or height gives a valid, empty image.
    // Returns false (and leaves the raster empty) for negative sizes or when memory runs out.
    bool Create(int nWidth, int nHeight);
    bool IsCreated() const { return m_bCreated; }

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight; }

    COLORREF* Row(int y) { return m_pBits.get() + static_cast<std::size_t>(y) * m_nWidth; }
    const COLORREF* Row(int y) const {
        return m_pBits.get() + static_cast<std::size_t>(y) * m_nWidth;
    }
    // The pixel at (x, y), or CLR_INVALID outside the image.
    COLORREF GetPixel(int x, int y) const { return Contains(x, y) ? Row(y)[x] : kInvalid; }

    static constexpr COLORREF kInvalid = 0xFFFFFFFF;

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bCreated = false;
    std::unique_ptr<COLORREF[]> m_pBits;
};

}  // namespace qh
