#include "display/WindowFunction.h"

#include <cmath>

using qh::CWindowFunction;

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr double kSixPi = 18.84955592153876;

// Gaussian of the distance from the table's centre; the exponent divides by the square of the
// full length, so the three strengths correspond to alpha = 1.25, 2.5 and 5.
double Gaussian(double dStrength, int i, int n) {
    const int h = n / 2;
    const double g = i < h ? (h - 1) - i : i - h;
    return std::exp(-dStrength * g * g / (static_cast<double>(n) * n));
}
}  // namespace

void CWindowFunction::Fill(double* pdTable, int nSize, int nType) const {
    if (pdTable == nullptr || nSize <= 0)
        return;
    const int n = nSize;
    // A one-entry table has no span; treat it as one so the cosine windows stay finite.
    const double n1 = n > 1 ? n - 1 : 1;
    const int h = n / 2;
    for (int i = 0; i < n; ++i) {
        double w = 0.0;
        switch (nType) {
            case 0:
                w = 1.0;
                break;
            case 1:
                w = i < h ? 2.0 * i / n1 : 2.0 - 2.0 * i / n1;
                break;
            case 2:
                w = 0.54 - 0.46 * std::cos(kTwoPi * i / n1);
                break;
            case 3:
                w = 0.42323 - 0.49755 * std::cos(kTwoPi * i / n1) +
                    0.07922 * std::cos(kFourPi * i / n1);
                break;
            case 4:
                w = 0.5 - 0.5 * std::cos(kTwoPi * i / n1);
                break;
            case 5:
                w = 0.35875 - 0.48829 * std::cos(kTwoPi * i / n1) +
                    0.14128 * std::cos(kFourPi * i / n1) - 0.01168 * std::cos(kSixPi * i / n1);
                break;
            case 6:
                w = Gaussian(3.125, i, n);
                break;
            case 7:
                w = Gaussian(12.5, i, n);
                break;
            case 8:
                w = Gaussian(50.0, i, n);
                break;
            case 9:
                w = std::sin(kPi * i / n1);
                break;
            default:
                w = 0.0;
                break;
        }
        pdTable[i] = w;
    }
}
