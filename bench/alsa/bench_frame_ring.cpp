// Cost of one block's trip through the ring between the ALSA reader and the delivery thread:
// the reader stores a 2048-frame 16-bit stereo period, the delivery thread takes it out.
#include <benchmark/benchmark.h>

#include <vector>

#include "capture/FrameRing.h"

namespace {
constexpr int kFrames = 2048;
constexpr double kBlockPeriodSeconds = kFrames / 44100.0;

void BM_FrameRingBlockThrough(benchmark::State& state) {
    qh::CFrameRing ring(3 * 44100, 4);  // the driver's default: 3 s
    std::vector<unsigned char> in(kFrames * 4, 0x5A), out(kFrames * 4);
    for (auto _ : state) {
        ring.Write(in.data(), kFrames);
        ring.Read(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double n = static_cast<double>(state.iterations());
    const auto inverse = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
    state.counters["ns_per_block"] = benchmark::Counter(n * 1e-9, inverse);
    state.counters["fraction_of_period"] = benchmark::Counter(n * kBlockPeriodSeconds, inverse);
}
BENCHMARK(BM_FrameRingBlockThrough);
}  // namespace

BENCHMARK_MAIN();
