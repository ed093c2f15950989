// The local clock over the C library's calls; only the one that breaks a moment into the local
// clock's fields differs between systems (LocalTimeFields.h).
#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/LocalTime.h"
#include "platform/LocalTimeFields.h"

namespace qh::platform {

namespace {
// The C library's time zone state is shared by the whole process: our calls take turns, so
// the window's countdown and the capture thread's look at the start time never meet in it.
std::mutex g_zoneMutex;
}  // namespace

std::int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SLocalTime LocalTimeAt(std::int64_t nSeconds) {
    const std::time_t t = static_cast<std::time_t>(nSeconds);
    std::tm tm{};
    std::lock_guard<std::mutex> lock(g_zoneMutex);
    LocalFields(t, &tm);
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
    std::lock_guard<std::mutex> lock(g_zoneMutex);
    return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace qh::platform
