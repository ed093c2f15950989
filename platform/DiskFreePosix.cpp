#include "platform/DiskFree.h"

#include <sys/statvfs.h>

namespace qh::platform {

bool FreeBytesForUser(const char* pszPath, std::uint64_t* pBytes) {
    struct statvfs st {};
    if (statvfs(pszPath, &st) != 0)
        return false;
    // f_bavail, not f_bfree: the blocks kept for root are no room for this program.
    *pBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

}  // namespace qh::platform
