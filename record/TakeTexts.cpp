/*
 * Builds the short English texts that tell the user what an armed or running recorder is doing.
 * Each function makes its string from its arguments alone. Times come in milliseconds or seconds
 * and are cut to whole minutes or hours, with the rounding chosen to suit each message.
 */
#include "record/TakeTexts.h"

#include <cstdio>

#include "record/PathRules.h"
#include "record/TakeSettings.h"

namespace qh::texts {

namespace {
constexpr char kMinus[] = "\xE2\x88\x92";  // U+2212

// A part that is zero is left out: 45 gives "45 min", 120 "2 h" and 135 "2 h 15 min".
std::string HoursAndMinutes(std::int64_t nMinutes) {
    char text[48];
    const std::int64_t h = nMinutes / 60;
    const std::int64_t m = nMinutes % 60;
    if (h == 0)
        std::snprintf(text, sizeof(text), "%lld min", static_cast<long long>(m));
    else if (m == 0)
        std::snprintf(text, sizeof(text), "%lld h", static_cast<long long>(h));
    else
        std::snprintf(text, sizeof(text), "%lld h %lld min", static_cast<long long>(h),
                      static_cast<long long>(m));
    return text;
}
}  // namespace

std::string WaitingForSound(int nLevelDb) {
    // The sign is taken off here and put back as kMinus, since to_string would write a plain
    // hyphen.
    const int db = nLevelDb < 0 ? -nLevelDb : nLevelDb;
    return "Waiting for sound above " + std::string(nLevelDb < 0 ? kMinus : "") +
           std::to_string(db) + " dB";
}

std::string StartsAt(int nMinute, std::int64_t nMsToGo) {
    char at[8];
    qh::takes::FormatStartAt(nMinute, at, sizeof(at));
    // Rounded up, so 1 ms to go still reads "1 min" and "now" appears only once the time has come.
    const std::int64_t minutes = nMsToGo <= 0 ? 0 : (nMsToGo + 59999) / 60000;
    if (minutes == 0)
        return std::string("Starts at ") + at + ", now";
    return std::string("Starts at ") + at + ", in " + HoursAndMinutes(minutes);
}

std::string StartedLate(int nMinute, std::int64_t nLateByMs) {
    char at[8];
    qh::takes::FormatStartAt(nMinute, at, sizeof(at));
    // Rounded down, unlike the countdown: 59999 ms late names no delay at all.
    const std::int64_t minutes = nLateByMs / 60000;
    if (minutes < 1)
        return std::string("Started at once: ") + at + " had passed";
    return std::string("Started at once: ") + at + " had passed " + HoursAndMinutes(minutes) +
           " ago";
}

std::string TakeStatus(int nTake, const char* pszPath) {
    const qh::paths::Parts p = qh::paths::Split(pszPath);
    return "Take " + std::to_string(nTake) + ": " + std::string(p.stem) + std::string(p.ext);
}

std::string TakesWritten(const std::string& strFiles) {
    return "Files written: " + strFiles + ".";
}

std::string RoomFor(double fSeconds) {
    // Zero or negative room counts as 0 min. From an hour on the odd minutes are dropped, so 5400
    // seconds reads "room for 1 h".
    const std::int64_t minutes = fSeconds > 0 ? static_cast<std::int64_t>(fSeconds / 60) : 0;
    if (minutes >= 60)
        return "room for " + std::to_string(minutes / 60) + " h";
    return "room for " + std::to_string(minutes) + " min";
}

}  // namespace qh::texts
