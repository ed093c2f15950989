// The choices for recording without a hand on Record: start on sound (its level and release),
// start at a clock time, stop after a duration, and a new file every so many minutes; their
// ranges, and how a stored or typed value maps to one.
#pragma once

#include <cstddef>
#include <string_view>

namespace qh::takes {

constexpr int kLowestLevelDb = -60;
constexpr int kHighestLevelDb = -1;
constexpr int kDefaultLevelDb = -30;
constexpr int kShortestReleaseSeconds = 1;
constexpr int kLongestReleaseSeconds = 600;
constexpr int kDefaultReleaseSeconds = 5;
constexpr int kLongestSplitMinutes = 1440;
// Stop after: up to a week; longer is no longer a timer anyone sets.
constexpr int kLongestStopAfterMinutes = 7 * 1440;
// A take started on sound or by the clock begins with at least this much from before it, even
// when nothing is kept before Record.
constexpr int kLeastKeptSeconds = 1;
// No start time.
constexpr int kNoStartTime = -1;

struct STakeSettings {
    bool bStartOnSound = false;
    int nLevelDb = kDefaultLevelDb;
    int nReleaseSeconds = kDefaultReleaseSeconds;
    int nStartAtMinute = kNoStartTime;  // minutes after local midnight, or kNoStartTime
    int nStopAfterMinutes = 0;          // 0: off
    int nSplitMinutes = 0;              // 0: off

    // Record arms rather than records at once.
    bool Arms() const { return bStartOnSound || nStartAtMinute != kNoStartTime; }
};

// Each value brought into its range: a level or a release outside it takes the nearest end, a
// negative duration or split is off, a split beyond a day is a day.
int NormaliseLevel(int nDb);
int NormaliseRelease(int nSeconds);
int NormaliseStopAfter(int nMinutes);
int NormaliseSplit(int nMinutes);
STakeSettings Normalised(const STakeSettings& settings);

// "HH:MM" (or "H:MM", 00:00 to 23:59, spaces around it allowed) as minutes after midnight; an
// empty text is kNoStartTime. False for anything else (the minute is then unchanged).
bool ParseStartAt(std::string_view text, int* pMinute);
// The minute as "HH:MM", "" for kNoStartTime. out holds at least 6 bytes.
void FormatStartAt(int nMinute, char* out, std::size_t cap);

// The sample value a level in dBFS stands for: a 16-bit sample passes the level when its
// magnitude is above it.
int LevelThreshold(int nDb);

}  // namespace qh::takes
