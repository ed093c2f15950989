/*
 * Turns interleaved stereo integer PCM into floats between about -1 and 1, with one loop per
 * sample width and a lookup from bit depth to loop.
 */
#include "capture/SampleConvert.h"

#include <cstdint>

namespace qh {

namespace {
// The single-precision value nearest 1/127.5, widened: the factor the format prescribes.
constexpr double kU8Scale = static_cast<double>(0.007843138f);
constexpr double kS16Scale = 1.0 / 32768.0;
constexpr double kS24Scale = 1.0 / 2147483648.0;  // 2^-31
}  // namespace

// 127.5 is the middle of 0..255, so 0 and 255 land at about -1 and 1, and byte 128 gives about
// 0.0039, not zero.
void ConvertU8(const unsigned char* src, float* dst, int nFrames) {
    const int n = nFrames * 2;
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<float>((src[i] - 127.5) * kU8Scale);
}

void ConvertS16(const unsigned char* src, float* dst, int nFrames) {
    const int n = nFrames * 2;
    for (int i = 0; i < n; ++i) {
        // The cast brings the sign back: bytes 00 80 make 0x8000, read as -32768, so -1.0.
        const auto w = static_cast<std::int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        dst[i] = static_cast<float>(w * kS16Scale);
    }
}

void ConvertS24(const unsigned char* src, float* dst, int nFrames) {
    const int n = nFrames * 2;
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = src + 3 * i;
        // Placed in the top three bytes, the sample has its sign at bit 31: 00 00 80 becomes
        // -2^31, so -1.0.
        const auto v = static_cast<std::int32_t>(
            (std::uint32_t(p[2]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[0]) << 8));
        dst[i] = static_cast<float>(v * kS24Scale);
    }
}

SampleConverter ConverterForWidth(int nBitsPerSample) {
    switch (nBitsPerSample) {
        case 8:
            return ConvertU8;
        case 16:
            return ConvertS16;
        case 24:
            return ConvertS24;
        default:
            return nullptr;
    }
}

}  // namespace qh
