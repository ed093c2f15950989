// The time left on the file system a recording goes to: its free space (what an ordinary user
// may still write), what that holds at the format's rate, and the words for it.
#pragma once

#include <cstdint>
#include <string>

namespace qh::diskspace {

// Bytes an unprivileged writer may still put on the file system that holds path (a file, or
// the place it is being created in). False when the system cannot say.
bool AvailableBytes(const char* path, std::uint64_t* pBytes);

// Seconds of sound nAvailable bytes hold at nBytesPerSecond. A recording that continues in a
// next take (nTakeDataBytes of data each, a header of nHeaderBytes in front) pays the header
// of every take it will still begin; nRoomInTake is what the current take can still take.
double SecondsLeft(std::uint64_t nAvailable, std::uint64_t nBytesPerSecond,
                   std::uint64_t nRoomInTake, std::uint64_t nTakeDataBytes,
                   std::uint64_t nHeaderBytes);

// Under this, the status line warns.
constexpr double kWarnSeconds = 10 * 60;

// "31 h left", "2 h 14 min left", "45 min left", "9 min 30 s left", "40 s left".
std::string LeftText(double seconds);

}  // namespace qh::diskspace
