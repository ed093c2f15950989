/*
 * Synthesizes stereo PCM of 8, 16 or 24 bits: silence, a sine, a counter or sound data from
 * memory. Each sample is worked out from its absolute frame number and nothing is kept between
 * calls, so consecutive blocks equal one long call as long as first advances by the frames already
 * made. Values are integers in the target width's range before they are stored little-endian.
 */
#include "capture/SimulatedSignals.h"

#include <algorithm>
#include <cmath>

namespace qh {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds into the width's own range: -1, 0 and 1 become 1, 128 and 255 at 8 bits, and -32767, 0
// and 32767 at 16. The clamp keeps an amplitude above 1 from wrapping when stored.
std::int32_t Quantize(double v, int bits) {
    v = std::clamp(v, -1.0, 1.0);
    switch (bits) {
        case 8:
            return static_cast<std::int32_t>(std::lround(v * 127.0 + 128.0));
        case 24:
            return static_cast<std::int32_t>(std::lround(v * 8388607.0));
        default:
            return static_cast<std::int32_t>(std::lround(v * 32767.0));
    }
}

void StoreSample(unsigned char* p, std::int32_t s, int bits) {
    switch (bits) {
        case 8:
            p[0] = static_cast<unsigned char>(s);
            break;
        case 16:
            p[0] = static_cast<unsigned char>(s & 0xFF);
            p[1] = static_cast<unsigned char>((s >> 8) & 0xFF);
            break;
        case 24:
            p[0] = static_cast<unsigned char>(s & 0xFF);
            p[1] = static_cast<unsigned char>((s >> 8) & 0xFF);
            p[2] = static_cast<unsigned char>((s >> 16) & 0xFF);
            break;
        default:
            break;
    }
}

}  // namespace

// The right channel is the bitwise complement of the left, so the two never agree. At 16 bits
// frame 0 gives 0 and -1, frame 32768 gives -32768 and 32767, and the count repeats after 65536
// frames.
std::int32_t CountingSample(std::uint64_t k, int ch, int nBitsPerSample) {
    const std::uint64_t v = ch == 0 ? k : ~k;
    switch (nBitsPerSample) {
        case 8:
            return static_cast<std::int32_t>(v & 0xFF);
        case 24: {
            const auto u = static_cast<std::int32_t>(v & 0xFFFFFF);
            // Sign extension from 24 bits: 0x800000 becomes -8388608 and 0xFFFFFF becomes -1.
            return u >= 0x800000 ? u - 0x1000000 : u;
        }
        default:
            return static_cast<std::int16_t>(v & 0xFFFF);
    }
}

void GenerateSignal(const SignalParams& params, int bits, unsigned rate, std::uint64_t first,
                    std::size_t frames, unsigned char* out) {
    const int bytesPerSample = bits / 8;
    // Samples come in left and right pairs, so an odd last one is left out.
    const std::size_t wavFrames = params.wav != nullptr ? params.wav->size() / 2 : 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint64_t k = first + i;
        for (int ch = 0; ch < 2; ++ch) {
            std::int32_t s = 0;
            switch (params.signal) {
                case SimSignal::Silence:
                    s = bits == 8 ? 128 : 0;
                    break;
                case SimSignal::Sine: {
                    // Phase from an integer frame count modulo the rate keeps it exact for hours.
                    const double t = double(k % rate) / rate;
                    s = Quantize(params.amplitude * std::sin(2.0 * kPi * params.frequency * t),
                                 bits);
                    break;
                }
                case SimSignal::Counting:
                    s = CountingSample(k, ch, bits);
                    break;
                case SimSignal::WavFile: {
                    double v = 0.0;
                    if (wavFrames > 0) {
                        std::uint64_t pos = k;
                        if (pos >= wavFrames && params.loopWav)
                            pos %= wavFrames;
                        // Past the end without looping v stays 0, which Quantize turns into the
                        // width's silence, 128 at 8 bits.
                        if (pos < wavFrames)
                            v = (*params.wav)[2 * pos + ch] / 32768.0;
                    }
                    s = Quantize(v, bits);
                    break;
                }
            }
            StoreSample(out + (i * 2 + ch) * bytesPerSample, s, bits);
        }
    }
}

}  // namespace qh
