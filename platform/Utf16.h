// UTF-8 inside the program, UTF-16 where Windows wants its wide paths: the conversion at the edge.
#pragma once

#include <string>

namespace qh::platform {

// False (and nothing usable in *pOut) when the text is not valid UTF-8.
bool Utf8ToWide(const char* psz, std::wstring* pOut);
// False when the wide text holds an unpaired surrogate.
bool WideToUtf8(const wchar_t* psz, std::string* pOut);

}  // namespace qh::platform
