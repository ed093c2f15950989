#include "platform/PathSyntax.h"

namespace qh::platform {

// Both '\' and '/' separate folders, and "C:" in front names a drive's folder ("C:take.wav" is
// take.wav in the current folder of drive C).
std::size_t FileNameStart(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string_view::npos)
        return slash + 1;
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? 2 : 0;
}

}  // namespace qh::platform
