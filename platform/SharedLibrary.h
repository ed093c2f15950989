// Loading a library by its full path (the encoder bridge): dlopen on POSIX, LoadLibraryExW on
// Windows. A bare name is refused, so the system's search path never picks a stranger.
#pragma once

#include <cstddef>

namespace qh::platform {

// The file name ending of a loadable library here: ".so" or ".dll".
extern const char kLibrarySuffix[];
// The separator between a folder and a name in the paths this system hands out.
extern const char kPathSeparator;

// True for a path that names one file without any search: absolute, or relative with a folder.
bool IsPathWithFolder(const char* pszPath);
// Null when the path has no folder or the library cannot be loaded.
void* OpenLibrary(const char* pszPath);
void* LibrarySymbol(void* hLib, const char* pszName);
void CloseLibrary(void* hLib);

// The running executable's folder (UTF-8), without a trailing separator.
bool ExecutableDirectory(char* pszOut, std::size_t cap);

}  // namespace qh::platform
