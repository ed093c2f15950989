/*
 * Converts strictly in both directions with two calls of the system converter: the first measures,
 * the second fills a string of that size. Malformed text makes the measuring call return 0, and
 * empty text succeeds early.
 */
#include "platform/Utf16.h"

#include <windows.h>

namespace qh::platform {

bool Utf8ToWide(const char* psz, std::wstring* pOut) {
    pOut->clear();
    if (*psz == '\0')
        return true;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, nullptr, 0);
    if (n <= 0)
        return false;
    pOut->resize(static_cast<std::size_t>(n));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, pOut->data(), n) != n)
        return false;
    // The length of -1 makes the converter count the terminator too, which the string keeps by
    // itself: "abc" measures 4 and is cut back to 3.
    pOut->resize(static_cast<std::size_t>(n - 1));
    return true;
}

bool WideToUtf8(const wchar_t* psz, std::string* pOut) {
    pOut->clear();
    if (*psz == L'\0')
        return true;
    const int n =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, psz, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return false;
    pOut->resize(static_cast<std::size_t>(n));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, psz, -1, pOut->data(), n, nullptr,
                            nullptr) != n)
        return false;
    pOut->resize(static_cast<std::size_t>(n - 1));
    return true;
}

}  // namespace qh::platform
