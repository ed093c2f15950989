/*
 * Brings stored or typed recording choices into the ranges the rest of the code counts on. Numbers
 * are clamped, a start time is parsed from text and written back, and a level in decibels becomes
 * a sample magnitude. The functions keep no state and can be called in any order.
 */
#include "record/TakeSettings.h"

#include <cmath>
#include <cstdio>

namespace qh::takes {

namespace {
int Clamp(int n, int lo, int hi) {
    return n < lo ? lo : (n > hi ? hi : n);
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

int NormaliseLevel(int nDb) {
    return Clamp(nDb, kLowestLevelDb, kHighestLevelDb);
}
int NormaliseRelease(int nSeconds) {
    return Clamp(nSeconds, kShortestReleaseSeconds, kLongestReleaseSeconds);
}
int NormaliseStopAfter(int nMinutes) {
    return Clamp(nMinutes, 0, kLongestStopAfterMinutes);
}
int NormaliseSplit(int nMinutes) {
    return Clamp(nMinutes, 0, kLongestSplitMinutes);
}

// A start minute out of range is switched off rather than clamped: 1440 becomes kNoStartTime, not
// 23:59.
STakeSettings Normalised(const STakeSettings& s) {
    STakeSettings n = s;
    n.nLevelDb = NormaliseLevel(s.nLevelDb);
    n.nReleaseSeconds = NormaliseRelease(s.nReleaseSeconds);
    n.nStopAfterMinutes = NormaliseStopAfter(s.nStopAfterMinutes);
    n.nSplitMinutes = NormaliseSplit(s.nSplitMinutes);
    if (s.nStartAtMinute < 0 || s.nStartAtMinute >= 24 * 60)
        n.nStartAtMinute = kNoStartTime;
    return n;
}

bool ParseStartAt(std::string_view text, int* pMinute) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty()) {
        *pMinute = kNoStartTime;
        return true;
    }
    const std::size_t colon = text.find(':');
    // One or two digits before the colon and exactly two after it, so "7:5" and "007:05" both
    // fail.
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3)
        return false;
    // Checked before the arithmetic below, which takes each character but the colon for a digit.
    // "7:05" then gives 7 * 60 + 5 = 425.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != colon && !IsDigit(text[i]))
            return false;
    int hours = 0;
    for (std::size_t i = 0; i < colon; ++i)
        hours = hours * 10 + (text[i] - '0');
    const int minutes = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
    if (hours > 23 || minutes > 59)
        return false;
    *pMinute = hours * 60 + minutes;
    return true;
}

void FormatStartAt(int nMinute, char* out, std::size_t cap) {
    if (cap == 0)
        return;
    if (nMinute < 0 || nMinute >= 24 * 60)
        out[0] = '\0';
    else
        std::snprintf(out, cap, "%02d:%02d", nMinute / 60, nMinute % 60);
}

// Twenty decibels are a factor of ten in amplitude: -20 gives 3276.7, rounded to 3277. The clamp
// keeps the result between 33 and 29204, so digital silence never passes.
int LevelThreshold(int nDb) {
    return static_cast<int>(std::lround(32767.0 * std::pow(10.0, NormaliseLevel(nDb) / 20.0)));
}

}  // namespace qh::takes
