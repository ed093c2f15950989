// How this system writes a path: where the folders end and the file's own name begins.
#pragma once

#include <cstddef>
#include <string_view>

namespace qh::platform {

// Where the file name of path begins: just after its last folder separator, or after a drive
// prefix that has none behind it; 0 when the path is a bare name.
std::size_t FileNameStart(std::string_view path);

}  // namespace qh::platform
