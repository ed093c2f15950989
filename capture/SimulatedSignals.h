// The signals a simulated capture device produces, written straight into a device buffer in any
// of our sample widths. The value of every frame depends only on its index, so a stream can be
// produced in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qh {

enum class SimSignal {
    Silence,   // digital zero (128 for 8-bit)
    Sine,      // frequency/amplitude below, same on both channels
    Counting,  // frame k: left = k, right = ~k, wrapped to the sample width (see CountingSample)
    WavFile,   // a 16-bit PCM WAV file (mono or stereo), then silence, or looped
};

// The integer sample that the counting signal holds for frame k and channel ch, at a width.
// For 8 bits the value is unsigned (0..255); for 16 and 24 bits it is signed.
std::int32_t CountingSample(std::uint64_t k, int ch, int nBitsPerSample);

struct SignalParams {
    SimSignal signal = SimSignal::Silence;
    double frequency = 1000.0;  // Sine
    double amplitude = 0.5;     // Sine, linear, 1.0 = full scale
    // WavFile: interleaved stereo frames, played from frame 0; silence after them unless looped.
    const std::vector<std::int16_t>* wav = nullptr;
    bool loopWav = false;
};

// Writes frames stereo frames, from frame index first on, as little-endian PCM of
// nBitsPerSample (8 unsigned, 16 or 24 signed) at nSampleRate.
void GenerateSignal(const SignalParams& params, int nBitsPerSample, unsigned nSampleRate,
                    std::uint64_t first, std::size_t frames, unsigned char* out);

}  // namespace qh
