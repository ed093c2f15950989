// The names of the files a hands-free recording writes: the take's start time in the name
// ("%Y %m %d %H %M %S", "%%" for a percent sign), and the numbered names of the takes after the
// first (as the later parts of a long recording are named: "Song001-2.wav", ...), never one
// that exists: a take nobody started by hand never replaces a file and never asks.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/LocalTime.h"

namespace qh::takes {

// True when the path holds a '%': its name is worked out at each take's start.
bool HasTimeFields(std::string_view path);

// out = path with each %Y (4 digits), %m, %d, %H, %M, %S (2 digits) replaced by t's and %% by
// '%'; every other byte as it is (a '%' before anything else too). False when the result does
// not fit in cap bytes.
bool ExpandTimeFields(std::string_view path, const qh::platform::SLocalTime& t, char* out,
                      std::size_t cap);

// Whether a name is taken (a file, a link, anything there).
using NameTaken = bool (*)(const char* pszPath);

// The first free name for a take of base: base itself when nFrom is 1 or less and it is free,
// else the take path "-n" (n from max(nFrom, 2) on) first free. *pNumber gets the number used
// (1 for base itself). False when no name fits in cap bytes or none of 9999 numbers is free.
bool FreeTakeName(std::string_view base, int nFrom, NameTaken taken, char* out, std::size_t cap,
                  int* pNumber);

}  // namespace qh::takes
