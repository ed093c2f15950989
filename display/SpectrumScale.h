// Where a spectral magnitude lands in a lane of the spectrum view: half a pixel per decibel for
// a 100-pixel image, 47 dB on the lane's top row. Only the lower edge is clamped; louder bins
// rise above the lane.
#pragma once

#include <cmath>

namespace qh {

// Row within its lane (0 = top) of a bin of magnitude dMagnitude in an image nHeight rows high.
inline int SpectrumLaneRow(double dMagnitude, int nHeight) {
    double v = (20.0 * std::log10(dMagnitude) - 47.0) * nHeight * -0.005;
    if (v > nHeight / 2)
        v = nHeight / 2;
    // Far above the image is all an enormous magnitude means; keep the trace short and the
    // conversion defined.
    if (!(v > -1000.0))
        v = -1000.0;
    return static_cast<int>(v);
}

}  // namespace qh
