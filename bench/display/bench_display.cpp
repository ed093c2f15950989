// Display timings. Timings drift between runs on a shared machine: compare figures from the same
// run (our transform against FFTW's, a frame against the 50 ms period), and count instructions
// with bench/display-instructions.sh.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "FrameMaths.h"
#include "capture/NoWaveInDevices.h"
#include "capture/WaveInApi.h"
#include "display/DisplayLoop.h"
#include "display/Fft.h"
#include "state/RecorderState.h"

using qh::CFft;
using qh::CRecorderState;
using qh::CSpectrumAnalyzer;

using qh::bench::TestBlock;
using qh::bench::FrameMaths;

using qh::CDisplayLoop;

using qh::CNoWaveInDevices;

namespace {

constexpr int kN = 512;

std::vector<double> Signal() {
    std::vector<double> x(2 * kN);
    unsigned seed = 7;
    for (double& v : x) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<double>((seed >> 16) & 0x7FFF) / 16384.0 - 1.0;
    }
    return x;
}

// Both transforms run in place on a fresh copy of the same input every iteration (the transform
// is unscaled, so re-transforming its own output would overflow); BM_CopyInput is that copy
// alone. Input and work area share one aligned allocation, 2 KiB apart modulo 4 KiB: copies
// between buffers a multiple of 4 KiB apart run several times slower on this machine and would
// swamp the comparison.
class CTransformBuffers {
public:
    CTransformBuffers() : m_p(fftw_alloc_complex(3 * kN)) {
        const std::vector<double> x = Signal();
        std::memcpy(Input(), x.data(), x.size() * sizeof(double));
    }
    ~CTransformBuffers() { fftw_free(m_p); }
    double* Input() { return &m_p[0][0]; }
    double* Work() { return &m_p[kN + kN / 4][0]; }
    void Refill() { std::memcpy(Work(), Input(), 2 * kN * sizeof(double)); }

private:
    fftw_complex* m_p;
};

void BM_CopyInput(benchmark::State& state) {
    CTransformBuffers b;
    for (auto _ : state) {
        b.Refill();
        benchmark::DoNotOptimize(b.Work());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyInput);

void BM_Transform512(benchmark::State& state) {
    CTransformBuffers b;
    CFft fft;
    for (auto _ : state) {
        b.Refill();
        fft.Transform(b.Work(), kN, -1);
        benchmark::DoNotOptimize(b.Work());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Transform512);

void BM_Fftw512(benchmark::State& state) {
    CTransformBuffers b;
    fftw_complex* x = reinterpret_cast<fftw_complex*>(b.Work());
    fftw_plan plan = fftw_plan_dft_1d(kN, x, x, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        b.Refill();
        fftw_execute(plan);
        benchmark::DoNotOptimize(b.Work());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
}
BENCHMARK(BM_Fftw512);

void BM_FrameMaths(benchmark::State& state) {
    CSpectrumAnalyzer a;
    a.Resize(kN, 4);
    const std::vector<float> block = TestBlock();
    std::vector<int> rows(kN);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FrameMaths(a, block.data(), 2048, 100, rows.data()));
    }
}
BENCHMARK(BM_FrameMaths);

std::int64_t BenchNow(void* p) {
    return *static_cast<std::int64_t*>(p);
}

// One whole frame as the display thread composes it: a new block taken from the history, meter,
// both spectrum lanes with their maths, the hand-off. The counter is the share of the 50 ms
// period it takes.
void BM_ComposedFrame(benchmark::State& state) {
    CNoWaveInDevices driver;
    CRecorderState s(driver);
    s.InitState();
    std::int64_t now = 0;
    s.m_blockHistory.SetClock(&BenchNow, &now);
    const std::vector<float> block = TestBlock();
    s.m_bRecording = 1;
    CDisplayLoop loop(s.DisplayInputs());
    loop.Prepare();
    float level = 0.0f;
    for (auto _ : state) {
        // A block arrives every frame, so every frame copies one out as in real use.
        state.PauseTiming();
        now += 50000000;
        const float peak[2] = {level, 1.0f - level};
        s.m_blockHistory.Publish(block.data(), 2048, peak);
        level = level > 1.0f ? 0.0f : level + 0.01f;
        state.ResumeTiming();
        loop.RefreshDisplay();
        benchmark::DoNotOptimize(loop.Handoff().TakeLatest());
    }
    // Seconds per frame divided by the 50 ms period, in percent (1/s in the rate, inverted).
    state.counters["pct_of_50ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.050 / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComposedFrame);

}  // namespace

BENCHMARK_MAIN();
