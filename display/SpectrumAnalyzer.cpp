/*
 * Turns one channel of samples into magnitudes: Analyze windows them into the complex table,
 * transforms it in place and reads the moduli out. Resize has to succeed first; a non-zero m_nSize
 * means that all three tables exist at that size, and while it is 0 Analyze does nothing.
 */
#include "display/SpectrumAnalyzer.h"

#include <cmath>
#include <cstdlib>

using qh::CSpectrumAnalyzer;

namespace {
// Stands in for a zero magnitude so that its logarithm stays finite.
constexpr double kFloor = 1e-14;

// When realloc fails the old block stays valid and *ppd still points to it, so Release can free
// it.
bool Grow(double** ppd, int nDoubles) {
    void* p = std::realloc(*ppd, static_cast<std::size_t>(nDoubles) * sizeof(double));
    if (p == nullptr)
        return false;
    *ppd = static_cast<double*>(p);
    return true;
}
}  // namespace

CSpectrumAnalyzer::~CSpectrumAnalyzer() {
    Release();
}

void CSpectrumAnalyzer::Release() {
    std::free(m_pdWindow);
    std::free(m_pdComplex);
    std::free(m_pdMagnitude);
    m_pdWindow = nullptr;
    m_pdComplex = nullptr;
    m_pdMagnitude = nullptr;
    m_nSize = 0;
}

int CSpectrumAnalyzer::Resize(int nSize, int nWindowType) {
    // The FFT needs a power of two; any other size would run it past the tables.
    if (nSize < 2 || (nSize & (nSize - 1)) != 0 || nSize > (1 << 26)) {
        Release();
        return -1;
    }
    if (!Grow(&m_pdWindow, nSize)) {
        Release();
        return -1;
    }
    m_window.Fill(m_pdWindow, nSize, nWindowType);
    // The size limit of 2^26 keeps 2 * nSize within an int.
    if (!Grow(&m_pdComplex, 2 * nSize) || !Grow(&m_pdMagnitude, nSize)) {
        Release();
        return -1;
    }
    m_nSize = nSize;
    return 0;
}

int CSpectrumAnalyzer::Analyze(const float* pfBlock, int nFrames, int nChannel, int nStride) {
    const int n = m_nSize;
    if (n == 0)
        return 0;
    if (pfBlock == nullptr)
        nFrames = 0;
    const int nUsed = nFrames < n ? (nFrames > 0 ? nFrames : 0) : n;
    const double* w = m_pdWindow;
    double* c = m_pdComplex;
    // Channel 1 of a stereo block with stride 2 reads samples 1, 3, 5 and so on.
    const float* pf = nUsed > 0 ? pfBlock + nChannel : nullptr;
    for (int i = 0; i < nUsed; ++i, pf += nStride, c += 2) {
        c[0] = static_cast<double>(*pf) * w[i];
        c[1] = 0.0;
    }
    for (int i = nUsed; i < n; ++i, c += 2) {
        c[0] = 0.0;
        c[1] = 0.0;
    }

    m_fft.Transform(m_pdComplex, n, -1);

    c = m_pdComplex;
    for (int k = 0; k < n; ++k, c += 2) {
        // The test is negated so that NaN also takes the floor.
        double m = 2.0 * std::sqrt(c[0] * c[0] + c[1] * c[1]);
        if (!(m > 0.0))
            m = kFloor;
        m_pdMagnitude[k] = m;
    }
    return 0;
}
