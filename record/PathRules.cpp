/*
 * Edits recording paths as plain bytes, writing results into buffers the caller supplies. Split
 * alone decides where folder, stem and extension lie, and the functions that build a new path keep
 * folder plus stem as one prefix of the input. Each of them checks the full length, terminator
 * included, before its first write.
 */
#include "record/PathRules.h"

#include <cstdio>
#include <cstring>

#include "platform/PathSyntax.h"

namespace qh::paths {

namespace {
// memmove that also takes the null data of an empty view.
void Move(char* to, std::string_view from) {
    if (!from.empty())
        std::memmove(to, from.data(), from.size());
}
}  // namespace

Parts Split(std::string_view path) {
    const std::size_t nameAt = qh::platform::FileNameStart(path);
    const std::string_view name = path.substr(nameAt);
    // Searching the name alone keeps a dot in a folder from counting: "/rec.d/take" has no
    // extension, while "/rec/a.b.wav" splits into "/rec/", "a.b" and ".wav".
    const std::size_t dot = name.rfind('.');
    Parts p;
    p.folder = path.substr(0, nameAt);
    p.stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    p.ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return p;
}

bool NamesAFile(std::string_view path) {
    const Parts p = Split(path);
    // The last dot of ".." leaves the stem ".", while "." and ".wav" leave it empty.
    return !p.stem.empty() && p.stem != ".";
}

bool WithExtension(std::string_view path, std::string_view ext, char* out, std::size_t cap) {
    const Parts p = Split(path);
    const std::size_t keep = p.folder.size() + p.stem.size();
    if (keep + ext.size() + 1 > cap)
        return false;
    // path may live in out: the kept part is its prefix, and ext is copied after it.
    Move(out, path.substr(0, keep));
    Move(out + keep, ext);
    out[keep + ext.size()] = '\0';
    return true;
}

bool TakePath(std::string_view base, int n, char* out, std::size_t cap) {
    const Parts p = Split(base);
    const std::size_t keep = p.folder.size() + p.stem.size();
    char suffix[16];
    const int s = std::snprintf(suffix, sizeof(suffix), "-%d", n);
    // For "/rec/a.wav" and n = 2 the sum is 6 + 2 + 4 + 1 = 13 bytes.
    if (s <= 0 || keep + static_cast<std::size_t>(s) + p.ext.size() + 1 > cap)
        return false;
    Move(out, base.substr(0, keep));
    // p.ext still points into base, so in a shared buffer the suffix would overwrite the extension
    // before it is copied.
    std::memcpy(out + keep, suffix, static_cast<std::size_t>(s));
    Move(out + keep + s, p.ext);
    out[keep + s + p.ext.size()] = '\0';
    return true;
}

bool CopyIfFits(std::string_view path, char* out, std::size_t cap) {
    if (!Fits(path, cap))
        return false;
    Move(out, path);
    out[path.size()] = '\0';
    return true;
}

}  // namespace qh::paths
