#include "display/Fft.h"

#include <cmath>
#include <cstring>

using qh::CFft;

namespace {
constexpr double kPi = 3.141592653589793;

// Two doubles, (re, im) of one complex value, in the compiler's generic vectors.
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairIndex __attribute__((vector_size(16)));

inline Pair Load(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void Store(double* p, Pair v) {
    std::memcpy(p, &v, sizeof(v));
}
inline Pair Swapped(Pair v) {
    return __builtin_shuffle(v, PairIndex{1, 0});
}

inline void Swap(double* x, int a, int b) {
    double* pa = x + 2 * a;
    double* pb = x + 2 * b;
    const double re = pa[0];
    const double im = pa[1];
    pa[0] = pb[0];
    pa[1] = pb[1];
    pb[0] = re;
    pb[1] = im;
}
}  // namespace

void CFft::Transform(double* pdData, int nSize, int nSign) const {
    if (pdData == nullptr || nSize < 2)
        return;
    const int n = nSize;
    double* const x = pdData;

    // Bit-reversal permutation: swap x[k] and x[r] where r is k with its log2(n) low bits
    // mirrored and k < r. Even k and k + 1 are taken together: mirroring 2t gives the mirror of t
    // in one bit less, and k + 1 mirrors to that plus n/2, so one reversed counter serves both.
    const int half = n >> 1;
    int r = 0;  // mirror of k = 2t
    for (int k = 0; k < n; k += 2) {
        if (k > 0) {
            int bit = half >> 1;
            while (r & bit) {
                r ^= bit;
                bit >>= 1;
            }
            r |= bit;
        }
        if (k < r)
            Swap(x, k, r);
        if (k + 1 < r + half)
            Swap(x, k + 1, r + half);
    }

    // log2(n) stages; the twiddle is a running product, advanced once per q. A complex value
    // is handled as one pair of doubles (re, im), so each butterfly is a few two-wide
    // operations; every component is computed with the same operations in the same order as
    // t.re = w.re x.re - w.im x.im and t.im = w.re x.im + w.im x.re.
    for (int h = 1; h < n; h <<= 1) {
        const int step = 2 * (h << 1);  // one block, in doubles
        const double theta = kPi / h;
        const double u = std::cos(theta);
        const double v = nSign * std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        double* const end = x + 2 * n;
        for (int q = 0; q < h; ++q) {
            const Pair wre = {wr, wr};
            const Pair wim = {-wi, wi};
            for (double* xi = x + 2 * q; xi < end; xi += step) {
                double* xj = xi + 2 * h;
                const Pair a = Load(xi);
                const Pair b = Load(xj);
                const Pair t = wre * b + wim * Swapped(b);
                Store(xi, a + t);
                Store(xj, a - t);
            }
            const double wr2 = wr * u - wi * v;
            wi = wi * u + wr * v;
            wr = wr2;
        }
    }
}
