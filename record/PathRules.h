// The rules for recording paths, as pure functions on bytes: where the folder, the stem and the
// extension of a path are, the path with another extension, the path of a later take, and
// whether a path fits the recorder's fixed path buffers. Nothing here looks at the disk; which
// bytes separate folders is the system's own rule (platform/PathSyntax.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace qh::paths {

// A path and its terminator fit in this many bytes.
constexpr std::size_t kPathBytes = 1024;

// folder: up to and with the last folder separator of this system ('/'; on Windows '\' too, or
// a drive prefix "C:"), empty without one; stem: the file name up to its last '.'; ext: from that
// '.' on (empty without one). folder + stem + ext is the path.
struct Parts {
    std::string_view folder;
    std::string_view stem;
    std::string_view ext;
};
Parts Split(std::string_view path);

// True when path and its terminator fit in cap bytes.
constexpr bool Fits(std::string_view path, std::size_t cap = kPathBytes) {
    return path.size() < cap;
}

// True when the path ends in a file's name: not empty, not only a folder ("/rec/"), not only an
// extension (".wav") and not "." or "..".
bool NamesAFile(std::string_view path);

// out = path with the extension of its file name replaced by ext (or ext appended). out may be
// path's own buffer. False, out unchanged, when the result does not fit in cap bytes.
bool WithExtension(std::string_view path, std::string_view ext, char* out,
                   std::size_t cap = kPathBytes);

// out = the path of take n (2, 3, ...) of base: "-n" before the extension of the file name.
// out is not base's buffer. False when it does not fit in cap bytes.
bool TakePath(std::string_view base, int n, char* out, std::size_t cap = kPathBytes);

// Copies path with its terminator into out when it fits; false (out unchanged) otherwise.
bool CopyIfFits(std::string_view path, char* out, std::size_t cap = kPathBytes);

}  // namespace qh::paths
