#include "platform/DiskFree.h"

#include <windows.h>

#include <string>

#include "platform/Utf16.h"

namespace qh::platform {

bool FreeBytesForUser(const char* pszPath, std::uint64_t* pBytes) {
    std::wstring path;
    if (!Utf8ToWide(pszPath, &path))
        return false;
    // The figure for the caller: it already leaves out what quotas keep from this user.
    ULARGE_INTEGER forCaller{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &forCaller, nullptr, nullptr))
        return false;
    *pBytes = forCaller.QuadPart;
    return true;
}

}  // namespace qh::platform
