#include <chrono>
#include <ctime>

#include "platform/LocalTime.h"

namespace qh::platform {

std::int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SLocalTime LocalTimeAt(std::int64_t nSeconds) {
    const std::time_t t = static_cast<std::time_t>(nSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    SLocalTime local;
    local.nYear = tm.tm_year + 1900;
    local.nMonth = tm.tm_mon + 1;
    local.nDay = tm.tm_mday;
    local.nHour = tm.tm_hour;
    local.nMinute = tm.tm_min;
    local.nSecond = tm.tm_sec;
    return local;
}

std::int64_t MomentOfLocalTime(const SLocalTime& local) {
    std::tm tm{};
    tm.tm_year = local.nYear - 1900;
    tm.tm_mon = local.nMonth - 1;
    tm.tm_mday = local.nDay;
    tm.tm_hour = local.nHour;
    tm.tm_min = local.nMinute;
    tm.tm_sec = local.nSecond;
    tm.tm_isdst = -1;  // the system decides whether daylight saving holds then
    return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace qh::platform
