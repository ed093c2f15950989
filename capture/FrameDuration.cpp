/*
 * Splits the seconds a frame count lasts into hours, minutes, seconds and milliseconds, dropping
 * any fraction of a millisecond.
 */
#include "capture/FrameDuration.h"

#include <cstdio>

namespace qh {

// 3,307,500 frames at 44,100 Hz last 75 seconds and give 00:01:15:000.
void FormatFrameDuration(std::int64_t nFrames, int nSampleRate, char* text, std::size_t cap) {
    double t = static_cast<double>(nFrames) / nSampleRate;
    const int hours = static_cast<int>(t * (1.0 / 3600.0));
    t -= hours * 3600.0;
    const int minutes = static_cast<int>(t * (1.0 / 60.0));
    t -= minutes * 60.0;
    const int seconds = static_cast<int>(t);
    const int millis = static_cast<int>((t - seconds) * 1000.0);
    std::snprintf(text, cap, "%2.2d:%2.2d:%2.2d:%3.3d", hours, minutes, seconds, millis);
}

}  // namespace qh
