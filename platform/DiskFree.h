// How much room is left on a file system, asked of each system in its own way.
#pragma once

#include <cstdint>

namespace qh::platform {

// Bytes an unprivileged writer may still put on the file system that holds pszPath (UTF-8; a
// file or folder that exists). False when the system cannot say.
bool FreeBytesForUser(const char* pszPath, std::uint64_t* pBytes);

}  // namespace qh::platform
