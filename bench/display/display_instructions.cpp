// Work for instruction counting: display_instructions MODE [REPEATS]. MODE is "transform" (our
// 512-point FFT), "fftw" (FFTW's, same size and direction) or "frame" (the maths of one display
// frame). The counted work is the function Counted(), repeated REPEATS times after one warm-up
// call, so callgrind --toggle-collect=Counted gives REPEATS times the cost of one.
#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FrameMaths.h"
#include "display/Fft.h"

using qh::CFft;
using qh::CSpectrumAnalyzer;

using qh::bench::TestBlock;
using qh::bench::FrameMaths;

namespace {

constexpr int kN = 512;

std::vector<double> g_data(2 * kN);
fftw_complex* g_fftwData = nullptr;
fftw_plan g_plan = nullptr;
CSpectrumAnalyzer g_analyzer;
std::vector<float> g_block;
int g_rows[kN];
int g_mode = 0;

void Fill(double* x) {
    for (int i = 0; i < 2 * kN; ++i)
        x[i] = (i % 7) * 0.1 - 0.3;
}

void Once() {
    switch (g_mode) {
        case 0:
            CFft().Transform(g_data.data(), kN, -1);
            break;
        case 1:
            fftw_execute(g_plan);
            break;
        default:
            FrameMaths(g_analyzer, g_block.data(), 2048, 100, g_rows);
            break;
    }
}

__attribute__((noinline)) void Counted(int nRepeats) {
    // The unscaled transforms grow their data from one repeat to the next; neither takes a
    // data-dependent path, so the count per transform does not change.
    for (int i = 0; i < nRepeats; ++i)
        Once();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s transform|fftw|frame [repeats]\n", argv[0]);
        return 2;
    }
    const int nRepeats = argc > 2 ? std::atoi(argv[2]) : 100;
    if (std::strcmp(argv[1], "transform") == 0) {
        g_mode = 0;
        Fill(g_data.data());
    } else if (std::strcmp(argv[1], "fftw") == 0) {
        g_mode = 1;
        g_fftwData = fftw_alloc_complex(kN);
        g_plan = fftw_plan_dft_1d(kN, g_fftwData, g_fftwData, FFTW_FORWARD, FFTW_ESTIMATE);
        Fill(&g_fftwData[0][0]);
    } else if (std::strcmp(argv[1], "frame") == 0) {
        g_mode = 2;
        g_analyzer.Resize(kN, 4);
        g_block = TestBlock();
    } else {
        std::fprintf(stderr, "unknown mode %s\n", argv[1]);
        return 2;
    }
    Once();  // warm-up: lazy symbol binding, first-touch of the tables
    Counted(nRepeats);
    std::printf("%d\n", g_rows[20] + static_cast<int>(g_data[2]));
    return 0;
}
