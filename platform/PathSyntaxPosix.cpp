#include "platform/PathSyntax.h"

namespace qh::platform {

// Only '/' separates; every other byte, '\' with it, is part of a name.
std::size_t FileNameStart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace qh::platform
