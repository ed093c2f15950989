// In-place iterative radix-2 complex FFT (decimation in time), no scaling. The data are nSize
// complex values stored as (re, im) pairs of doubles; nSize must be a power of two. With
// nSign = -1 the result is X[k] = sum x[m] e^(-2 pi i k m / n) in natural order.
#pragma once

namespace qh {

class CFft {
public:
    void Transform(double* pdData, int nSize, int nSign) const;
};

}  // namespace qh
