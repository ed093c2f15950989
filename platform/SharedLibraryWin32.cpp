/*
 * Opens libraries through the Win32 loader and finds the program's folder. Paths are UTF-8 at the
 * interface and widened for the system calls; handles travel as void* and are cast back to HMODULE
 * for lookup and release.
 */
#include "platform/SharedLibrary.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Utf16.h"

namespace qh::platform {

const char kLibrarySuffix[] = ".dll";
const char kPathSeparator = '\\';

bool IsPathWithFolder(const char* pszPath) {
    return pszPath != nullptr &&
           (std::strchr(pszPath, '\\') != nullptr || std::strchr(pszPath, '/') != nullptr);
}

void* OpenLibrary(const char* pszPath) {
    if (!IsPathWithFolder(pszPath))
        return nullptr;
    std::wstring path;
    if (!Utf8ToWide(pszPath, &path))
        return nullptr;
    // The loader wants a fully qualified name for the flags below; resolve a relative one here.
    std::vector<wchar_t> full(32768);
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                     nullptr);
    // On success n leaves out the terminator; for a buffer that is too small it is the size
    // needed, so n >= full.size() means there is no path to use.
    if (n == 0 || n >= full.size())
        return nullptr;
    // The library's own imports come from its folder and System32, never the search path.
    return LoadLibraryExW(full.data(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* LibrarySymbol(void* hLib, const char* pszName) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(hLib), pszName));
}

void CloseLibrary(void* hLib) {
    FreeLibrary(static_cast<HMODULE>(hLib));
}

bool ExecutableDirectory(char* pszOut, std::size_t cap) {
    std::vector<wchar_t> exe(32768);
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    // A name that was cut short comes back with n equal to the buffer size, hence >=.
    if (n == 0 || n >= exe.size())
        return false;
    std::string utf8;
    if (!WideToUtf8(exe.data(), &utf8))
        return false;
    const std::size_t slash = utf8.find_last_of("\\/");
    // slash is also the folder's length, and the terminator needs one byte more: C:\app\x.exe
    // gives slash 6, so C:\app needs a cap of at least 7.
    if (slash == std::string::npos || slash >= cap)
        return false;
    std::memcpy(pszOut, utf8.data(), slash);
    pszOut[slash] = '\0';
    return true;
}

}  // namespace qh::platform
