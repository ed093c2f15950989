// The arithmetic of one display frame, without any drawing: both channels windowed,
// transformed, turned into magnitudes and then into lane rows (one logarithm per drawn bin).
#pragma once

#include <cmath>
#include <vector>

#include "display/SpectrumAnalyzer.h"
#include "display/SpectrumScale.h"

namespace qh::bench {

constexpr double kBenchPi = 3.141592653589793;

// A stereo block with a tone in each channel and a little noise, like a real input.
inline std::vector<float> TestBlock() {
    std::vector<float> b(4096);
    unsigned seed = 1;
    for (int i = 0; i < 2048; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float noise = static_cast<float>((seed >> 16) & 0x7FFF) / 32768.0f * 0.01f;
        b[2 * i] = static_cast<float>(0.5 * std::sin(2.0 * kBenchPi * 20 * i / 512)) + noise;
        b[2 * i + 1] = static_cast<float>(0.25 * std::sin(2.0 * kBenchPi * 77 * i / 512)) - noise;
    }
    return b;
}

__attribute__((noinline)) inline int FrameMaths(CSpectrumAnalyzer& a, const float* pfBlock,
                                                int nFrames, int nHeight, int* pnRows) {
    const int nBins = a.GetSize() / 2;
    int sum = 0;
    for (int ch = 0; ch < 2; ++ch) {
        a.Analyze(pfBlock, nFrames, ch, 2);
        const int s = (ch * nHeight) / 2;
        for (int j = 0; j < nBins; ++j) {
            pnRows[ch * nBins + j] = SpectrumLaneRow(a.m_pdMagnitude[j], nHeight) + s;
            sum += pnRows[ch * nBins + j];
        }
    }
    return sum;
}

}  // namespace qh::bench
