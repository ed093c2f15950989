/*
 * Maps each file operation onto a direct POSIX call, working on the descriptor beneath the stream,
 * so data still in the stream's buffer is not seen by the size, transfer and truncate calls.
 */
#include "platform/FileSystem.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qh::platform {

FILE* OpenFile(const char* pszPath, const char* pszMode) {
    return std::fopen(pszPath, pszMode);
}

bool PathExists(const char* pszPath) {
    struct stat st;
    // lstat looks at a link itself, so a dangling one counts as present.
    if (lstat(pszPath, &st) == 0)
        return true;
    // Other errors, such as a denied folder, leave the answer open and count as present.
    return errno != ENOENT && errno != ENOTDIR;
}

bool RemoveFile(const char* pszPath) {
    return unlink(pszPath) == 0;
}

bool IsRegularFile(FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

long long FileSize(FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void DiscardBuffered(FILE* f) {
    __fpurge(f);
}

bool WriteAt(FILE* f, const void* p, std::size_t n, long long nOffset) {
    // A partial write counts as failure, as does -1.
    return pwrite(fileno(f), p, n, static_cast<off_t>(nOffset)) == static_cast<ssize_t>(n);
}

bool ReadAt(FILE* f, void* p, std::size_t n, long long nOffset) {
    // Reaching the end of the file early gives a short count and so false.
    return pread(fileno(f), p, n, static_cast<off_t>(nOffset)) == static_cast<ssize_t>(n);
}

bool Truncate(FILE* f, long long nSize) {
    return ftruncate(fileno(f), static_cast<off_t>(nSize)) == 0;
}

}  // namespace qh::platform
