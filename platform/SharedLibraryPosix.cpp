/*
 * Opens shared libraries through dlopen and reads the running program's own folder from /proc.
 * OpenLibrary turns away a bare name, so dlopen gets no chance to look one up on its search path.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

namespace qh::platform {

const char kLibrarySuffix[] = ".so";
const char kPathSeparator = '/';

bool IsPathWithFolder(const char* pszPath) {
    return pszPath != nullptr && std::strchr(pszPath, '/') != nullptr;
}

void* OpenLibrary(const char* pszPath) {
    if (!IsPathWithFolder(pszPath))
        return nullptr;
    return dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(void* hLib, const char* pszName) {
    return dlsym(hLib, pszName);
}

void CloseLibrary(void* hLib) {
    dlclose(hLib);
}

bool ExecutableDirectory(char* pszOut, std::size_t cap) {
    // readlink adds no terminator, so one byte of cap is held back for the one written below.
    const ssize_t n = readlink("/proc/self/exe", pszOut, cap - 1);
    if (n <= 0)
        return false;
    pszOut[n] = '\0';
    char* slash = std::strrchr(pszOut, '/');
    if (slash == nullptr)
        return false;
    *slash = '\0';
    return true;
}

}  // namespace qh::platform
