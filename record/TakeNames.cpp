/*
 * Builds the file names of takes in a buffer the caller supplies. One function writes a time into
 * the name, the other tries numbered names until the caller's test finds one free. Both return
 * false when a name does not fit, and out is then not to be used.
 */
#include "record/TakeNames.h"

#include <cstdio>
#include <cstring>

#include "record/PathRules.h"

namespace qh::takes {

bool HasTimeFields(std::string_view path) {
    return path.find('%') != std::string_view::npos;
}

bool ExpandTimeFields(std::string_view path, const qh::platform::SLocalTime& t, char* out,
                      std::size_t cap) {
    std::size_t o = 0;
    auto put = [&](const char* p, std::size_t n) {
        // Keeps one byte for the terminator: a cap of 8 takes at most 7 characters.
        if (o + n >= cap)
            return false;
        std::memcpy(out + o, p, n);
        o += n;
        return true;
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        const char next = i + 1 < path.size() ? path[i + 1] : '\0';
        int value = -1;
        int width = 2;
        // Plain characters, unknown fields and a '%' at the very end leave value at -1 and are
        // copied as they are.
        switch (c == '%' ? next : '\0') {
        case 'Y': value = t.nYear; width = 4; break;
        case 'm': value = t.nMonth; break;
        case 'd': value = t.nDay; break;
        case 'H': value = t.nHour; break;
        case 'M': value = t.nMinute; break;
        case 'S': value = t.nSecond; break;
        case '%':
            if (!put("%", 1))
                return false;
            // Steps over the second '%', so "%%Y" becomes "%Y" and not a year.
            ++i;
            continue;
        default:
            break;
        }
        if (value < 0) {
            if (!put(&c, 1))
                return false;
            continue;
        }
        char digits[16];
        const int n = std::snprintf(digits, sizeof(digits), "%0*d", width, value);
        if (n <= 0 || !put(digits, static_cast<std::size_t>(n)))
            return false;
        ++i;
    }
    // Can only be true here for an empty path with a cap of 0.
    if (o >= cap)
        return false;
    out[o] = '\0';
    return true;
}

bool FreeTakeName(std::string_view base, int nFrom, NameTaken taken, char* out, std::size_t cap,
                  int* pNumber) {
    // The copy must come before the test, which reads out. If base is taken, the search goes on at
    // 2.
    if (nFrom <= 1 && qh::paths::CopyIfFits(base, out, cap) && !taken(out)) {
        *pNumber = 1;
        return true;
    }
    for (int n = nFrom < 2 ? 2 : nFrom; n < nFrom + 9999; ++n) {
        // One name too long ends the search, since higher numbers are no shorter; *pNumber is then
        // left unset.
        if (!qh::paths::TakePath(base, n, out, cap))
            return false;
        if (!taken(out)) {
            *pNumber = n;
            return true;
        }
    }
    return false;
}

}  // namespace qh::takes
