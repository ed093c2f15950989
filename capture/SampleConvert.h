// Integer PCM to interleaved float conversion, one function per sample width. The capture
// device picks its converter once when the format is set, so the per-buffer path has no switch.
#pragma once

#include <cstddef>

namespace qh {

// Converts nFrames stereo frames from src (little-endian PCM) into dst (2 floats per frame).
using SampleConverter = void (*)(const unsigned char* src, float* dst, int nFrames);

// Unsigned 8-bit: (b - 127.5) * 0.007843138.
void ConvertU8(const unsigned char* src, float* dst, int nFrames);
// Signed 16-bit: w / 32768.
void ConvertS16(const unsigned char* src, float* dst, int nFrames);
// Signed 24-bit in 3 bytes: the sample shifted left by 8, times 2^-31.
void ConvertS24(const unsigned char* src, float* dst, int nFrames);

// The converter for a width, or nullptr for a width that has none.
SampleConverter ConverterForWidth(int nBitsPerSample);

}  // namespace qh
