// The per-sample work of the capture path on interleaved stereo float blocks: DC offset,
// peaks and the saturating conversion to 16-bit. One pass each, vectorised where the CPU allows;
// every function gives the same result as its plain scalar reading.
#pragma once

#include <cstdint>

namespace qh {

// x × 32767 truncated toward zero, saturated to the 16-bit range; NaN gives 0.
inline std::int16_t FloatToPcm16(float x) {
    const float v = x * 32767.0f;
    if (!(v == v))
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}

// Converts nValues floats with FloatToPcm16.
void ConvertToPcm16(const float* src, std::int16_t* dst, int nValues);

// Subtracts dc[0] from the left and dc[1] from the right samples of nFrames frames in place,
// then raises peak[ch] to every larger magnitude of its channel. NaN never replaces a peak.
void RemoveDcAndTrackPeaks(float* block, int nFrames, const float dc[2], float peak[2]);

// The same, and the corrected block converted with FloatToPcm16 into pcm (2 × nFrames values)
// in the same pass: the recording path reads the block once.
void RemoveDcTrackPeaksAndConvert(float* block, int nFrames, const float dc[2], float peak[2],
                                  std::int16_t* pcm);

// Raises the peaks only (the block is left as it is).
void TrackPeaks(const float* block, int nFrames, float peak[2]);

// Mean of each channel: the samples summed in frame order in single precision, divided by n.
void MeasureDc(const float* block, int nFrames, float mean[2]);

}  // namespace qh
