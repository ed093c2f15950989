/*
 * Runs through interleaved stereo blocks four or eight values at a time with SSE2 where the build
 * has it; a scalar loop then carries on from the same index, or does the whole block without SSE2.
 * Peaks come in and go out through the caller's array, so they build up over successive blocks
 * until the caller resets them. Nothing is remembered here between calls.
 */
#include "record/SampleKernels.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qh {

namespace {
inline void RaisePeak(float& peak, float x) {
    const float a = std::fabs(x);
    // A comparison with NaN is false, so a NaN sample leaves the peak alone.
    if (a > peak)
        peak = a;
}

#if defined(__SSE2__)
// Lanes hold left, right, left, right.
inline __m128 AbsPs(__m128 v) {
    // Clears only the sign bit of each lane.
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}

// maxps returns its second operand when either is NaN: with the peak second, NaN loses.
inline __m128 MaxKeepPeak(__m128 a, __m128 peak) {
    return _mm_max_ps(a, peak);
}

inline void FoldPeaks(__m128 acc, float peak[2]) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, acc);
    // Lanes 0 and 2 are left, 1 and 3 right, so i & 1 picks the channel.
    for (int i = 0; i < 4; ++i)
        if (lanes[i] > peak[i & 1])
            peak[i & 1] = lanes[i];
}

inline __m128i ToPcm32(__m128 x, __m128 scale, __m128 hi, __m128 lo) {
    __m128 v = _mm_mul_ps(x, scale);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN -> 0
    // Clamping must come before the conversion, which turns out-of-range values into INT_MIN: 1.5
    // scales to 49150.5 and would end as -32768 instead of 32767. The NaN mask must come earlier
    // still, since min would turn NaN into hi.
    v = _mm_max_ps(_mm_min_ps(v, hi), lo);
    return _mm_cvttps_epi32(v);
}
#endif
}  // namespace

void ConvertToPcm16(const float* src, std::int16_t* dst, int nValues) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32767.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    for (; i + 8 <= nValues; i += 8) {
        const __m128i a = ToPcm32(_mm_loadu_ps(src + i), scale, hi, lo);
        const __m128i b = ToPcm32(_mm_loadu_ps(src + i + 4), scale, hi, lo);
        // Both halves are already within 16 bits, so the pack only narrows them, a's four values
        // first.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(a, b));
    }
#endif
    for (; i < nValues; ++i)
        dst[i] = FloatToPcm16(src[i]);
}

void RemoveDcAndTrackPeaks(float* block, int nFrames, const float dc[2], float peak[2]) {
    const int n = nFrames * 2;
    int i = 0;
#if defined(__SSE2__)
    const __m128 offset = _mm_setr_ps(dc[0], dc[1], dc[0], dc[1]);
    // Seeded with the caller's peaks, so folding back can only raise them.
    __m128 acc = _mm_setr_ps(peak[0], peak[1], peak[0], peak[1]);
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_sub_ps(_mm_loadu_ps(block + i), offset);
        _mm_storeu_ps(block + i, v);
        acc = MaxKeepPeak(AbsPs(v), acc);
    }
    FoldPeaks(acc, peak);
#endif
    // The index left by the vector loop is even, so i & 1 still means the channel.
    for (; i < n; ++i) {
        block[i] -= dc[i & 1];
        RaisePeak(peak[i & 1], block[i]);
    }
}

void RemoveDcTrackPeaksAndConvert(float* block, int nFrames, const float dc[2], float peak[2],
                                  std::int16_t* pcm) {
    const int n = nFrames * 2;
    int i = 0;
#if defined(__SSE2__)
    const __m128 offset = _mm_setr_ps(dc[0], dc[1], dc[0], dc[1]);
    const __m128 scale = _mm_set1_ps(32767.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    __m128 acc = _mm_setr_ps(peak[0], peak[1], peak[0], peak[1]);
    // Eight values are four frames: 5 frames give n = 10, eight done here and two below.
    for (; i + 8 <= n; i += 8) {
        const __m128 a = _mm_sub_ps(_mm_loadu_ps(block + i), offset);
        const __m128 b = _mm_sub_ps(_mm_loadu_ps(block + i + 4), offset);
        _mm_storeu_ps(block + i, a);
        _mm_storeu_ps(block + i + 4, b);
        acc = MaxKeepPeak(AbsPs(a), acc);
        acc = MaxKeepPeak(AbsPs(b), acc);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + i),
                         _mm_packs_epi32(ToPcm32(a, scale, hi, lo), ToPcm32(b, scale, hi, lo)));
    }
    FoldPeaks(acc, peak);
#endif
    for (; i < n; ++i) {
        block[i] -= dc[i & 1];
        RaisePeak(peak[i & 1], block[i]);
        pcm[i] = FloatToPcm16(block[i]);
    }
}

void TrackPeaks(const float* block, int nFrames, float peak[2]) {
    const int n = nFrames * 2;
    int i = 0;
#if defined(__SSE2__)
    __m128 acc = _mm_setr_ps(peak[0], peak[1], peak[0], peak[1]);
    for (; i + 4 <= n; i += 4)
        acc = MaxKeepPeak(AbsPs(_mm_loadu_ps(block + i)), acc);
    FoldPeaks(acc, peak);
#endif
    for (; i < n; ++i)
        RaisePeak(peak[i & 1], block[i]);
}

void MeasureDc(const float* block, int nFrames, float mean[2]) {
    for (int ch = 0; ch < 2; ++ch) {
        // Float rounding depends on the order of additions, so summing in lanes could change the
        // result.
        float sum = 0.0f;
        for (int i = 0; i < nFrames; ++i)
            sum += block[2 * i + ch];
        // An empty block gives 0 instead of the NaN of 0/0.
        mean[ch] = nFrames > 0 ? sum / static_cast<float>(nFrames) : 0.0f;
    }
}

}  // namespace qh
