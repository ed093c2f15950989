// The system's local time: the wall clock, and the way between a moment and the date and time
// the local clock shows for it (time zone and daylight saving as the system has them now).
#pragma once

#include <cstdint>

namespace qh::platform {

struct SLocalTime {
    int nYear = 1970;
    int nMonth = 1;  // 1..12
    int nDay = 1;    // 1..31
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
};

// Milliseconds since 1970-01-01 UTC on the wall clock (it moves when the clock is set).
std::int64_t WallClockMs();
// What the local clock shows at nSeconds after the epoch.
SLocalTime LocalTimeAt(std::int64_t nSeconds);
// A moment the local clock shows t at (t's fields may run over: a 32nd day is the next month's
// first). A time that the clock skips (the hour daylight saving leaves out) is the moment the
// clock jumps.
std::int64_t MomentOfLocalTime(const SLocalTime& t);

}  // namespace qh::platform
