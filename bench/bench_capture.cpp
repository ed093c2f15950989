// Cost of converting one captured 2048-frame 16-bit stereo buffer into the float block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "capture/SampleConvert.h"

namespace {
constexpr int kFrames = 2048;
constexpr double kBlockPeriodSeconds = kFrames / 44100.0;

void BM_ConvertS16Block(benchmark::State& state) {
    std::vector<unsigned char> pcm(kFrames * 4);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<unsigned char>(i * 37);
    std::vector<float> block(kFrames * 2);
    for (auto _ : state) {
        qh::ConvertS16(pcm.data(), block.data(), kFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    // Rate-inverted counters divide the measured time by the value: time per block in ns, and
    // time per block over the block period.
    const double n = static_cast<double>(state.iterations());
    const auto inverse = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
    state.counters["ns_per_block"] = benchmark::Counter(n * 1e-9, inverse);
    state.counters["fraction_of_period"] = benchmark::Counter(n * kBlockPeriodSeconds, inverse);
}
BENCHMARK(BM_ConvertS16Block);
}  // namespace

BENCHMARK_MAIN();
