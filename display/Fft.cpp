#include "display/Fft.h"

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
}

void CFft::Transform(double* pdData, int nSize, int nSign) const {
    if (pdData == nullptr || nSize < 2) return;
    const int n = nSize;
    double* const x = pdData;

    // Bit-reversal permutation with a reversed counter: r follows k with its bits mirrored.
    int r = 0;
    for (int k = 1; k < n - 1; ++k) {
        int bit = n >> 1;
        while (r & bit) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
        if (k < r) {
            double* a = x + 2 * k;
            double* b = x + 2 * r;
            const double re = a[0];
            const double im = a[1];
            a[0] = b[0];
            a[1] = b[1];
            b[0] = re;
            b[1] = im;
        }
    }

    // log2(n) stages; the twiddle is a running product, advanced once per q.
    for (int h = 1; h < n; h <<= 1) {
        const int step = 2 * (h << 1);  // one block, in doubles
        const double theta = kPi / h;
        const double u = std::cos(theta);
        const double v = nSign * std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int q = 0; q < h; ++q) {
            double* xi = x + 2 * q;
            double* const end = x + 2 * n;
            for (; xi < end; xi += step) {
                double* xj = xi + 2 * h;
                const double tr = wr * xj[0] - wi * xj[1];
                const double ti = wr * xj[1] + wi * xj[0];
                xj[0] = xi[0] - tr;
                xj[1] = xi[1] - ti;
                xi[0] += tr;
                xi[1] += ti;
            }
            const double wr2 = wr * u - wi * v;
            wi = wi * u + wr * v;
            wr = wr2;
        }
    }
}
