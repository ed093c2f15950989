/*
 * Allocates a raster's pixels; the size is stored only once that has succeeded, so a failed call
 * leaves no stale dimensions.
 */
#include "display/Raster.h"

#include <new>

using qh::CRaster;

bool CRaster::Create(int nWidth, int nHeight) {
    m_pBits.reset();
    m_nWidth = 0;
    m_nHeight = 0;
    m_bCreated = false;
    if (nWidth < 0 || nHeight < 0)
        return false;
    // Widened before multiplying, as 50000 x 50000 would overflow a 32-bit int.
    const std::size_t n = static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight);
    if (n > 0) {
        m_pBits.reset(new (std::nothrow) COLORREF[n]());
        if (!m_pBits)
            return false;
    }
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_bCreated = true;
    return true;
}
