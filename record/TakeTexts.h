// What the status line says about a hands-free recording (UTF-8).
#pragma once

#include <cstdint>
#include <string>

namespace qh::texts {

// "Waiting for sound above −30 dB" (a true minus sign).
std::string WaitingForSound(int nLevelDb);
// "Starts at 21:00, in 2 h 14 min": the minutes to go rounded up, so it never says "in 0 min".
std::string StartsAt(int nMinute, std::int64_t nMsToGo);
// A start time found passed (the computer slept through it, the clock was set forward):
// "Started at once: 21:00 had passed 3 min ago".
std::string StartedLate(int nMinute, std::int64_t nLateByMs);
// "Take 3: Song001-3.wav" (the file's name without its folder).
std::string TakeStatus(int nTake, const char* pszPath);
// The files a hands-free recording wrote, for a message: "Files written: a.wav, a-2.wav."
std::string TakesWritten(const std::string& strFiles);
// The disk's room for an armed recorder: "room for 14 h", under an hour "room for 40 min".
std::string RoomFor(double fSeconds);

}  // namespace qh::texts
