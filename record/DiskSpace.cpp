#include "record/DiskSpace.h"

#include <cstdio>
#include <cstring>

#include "platform/DiskFree.h"
#include "record/PathRules.h"

namespace qh::diskspace {

bool AvailableBytes(const char* path, std::uint64_t* pBytes) {
    if (qh::platform::FreeBytesForUser(path, pBytes))
        return true;
    // Not created yet (or not reachable as a file): the folder it goes to.
    const qh::paths::Parts parts = qh::paths::Split(path);
    std::string folder(parts.folder);
    if (folder.empty())
        folder = ".";
    return qh::platform::FreeBytesForUser(folder.c_str(), pBytes);
}

double SecondsLeft(std::uint64_t nAvailable, std::uint64_t nBytesPerSecond,
                   std::uint64_t nRoomInTake, std::uint64_t nTakeDataBytes,
                   std::uint64_t nHeaderBytes) {
    if (nBytesPerSecond == 0)
        return 0.0;
    std::uint64_t data = nAvailable;
    if (nTakeDataBytes > 0 && nAvailable > nRoomInTake) {
        // Beyond this take, every take starts with a header of its own.
        const std::uint64_t beyond = nAvailable - nRoomInTake;
        const std::uint64_t perTake = nTakeDataBytes + nHeaderBytes;
        const std::uint64_t takes = (beyond + perTake - 1) / perTake;
        data = nAvailable - takes * nHeaderBytes;
    }
    return static_cast<double>(data) / static_cast<double>(nBytesPerSecond);
}

std::string LeftText(double seconds) {
    if (seconds < 0)
        seconds = 0;
    const auto whole = static_cast<unsigned long long>(seconds);
    char text[64];
    // As precise as it is of use: the last minutes to the second, many hours to the hour (the
    // status line then changes seldom).
    if (whole >= 10 * 3600)
        std::snprintf(text, sizeof(text), "%llu h left", whole / 3600);
    else if (whole >= 3600)
        std::snprintf(text, sizeof(text), "%llu h %llu min left", whole / 3600, whole % 3600 / 60);
    else if (whole >= 600)
        std::snprintf(text, sizeof(text), "%llu min left", whole / 60);
    else if (whole >= 60)
        std::snprintf(text, sizeof(text), "%llu min %llu s left", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof(text), "%llu s left", whole);
    return text;
}

}  // namespace qh::diskspace
