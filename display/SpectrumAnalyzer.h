// One channel of an interleaved block to a table of spectral magnitudes: window, FFT of size n,
// twice the modulus per bin. The tables are sized once by Resize; Analyze allocates nothing.
#pragma once

#include "display/Fft.h"
#include "display/WindowFunction.h"

namespace qh {

class CSpectrumAnalyzer {
public:
    CSpectrumAnalyzer() = default;
    ~CSpectrumAnalyzer();
    CSpectrumAnalyzer(const CSpectrumAnalyzer&) = delete;
    CSpectrumAnalyzer& operator=(const CSpectrumAnalyzer&) = delete;

    // Sizes the tables for nSize points (a power of two, at least 2) with window nWindowType.
    // Returns 0, or -1 when memory runs out or the size is not a power of two; the analyser is
    // then empty.
    int Resize(int nSize, int nWindowType);
    int GetSize() const { return m_nSize; }
    // Analyses channel nChannel of pfBlock (nFrames frames of nStride samples). The first n
    // frames are used; a shorter block is padded with zeros. Always returns 0.
    int Analyze(const float* pfBlock, int nFrames, int nChannel, int nStride);

    double* m_pdWindow = nullptr;   // n entries
    double* m_pdComplex = nullptr;  // n (re, im) pairs
    int m_nSize = 0;
    CWindowFunction m_window;
    CFft m_fft;
    double* m_pdMagnitude = nullptr;  // n entries; never 0 or NaN after Analyze

private:
    void Release();
};

}  // namespace qh
