/*
 * Does the stream and path operations with POSIX calls. Stream operations act on the descriptor
 * under the FILE, past its buffer, so bytes still buffered there are neither measured nor synced
 * until flushed. The sync functions share one retry loop, SyncDescriptor.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qh::platform {

FILE* OpenFile(const char* pszPath, const char* pszMode) {
    return std::fopen(pszPath, pszMode);
}

bool PathExists(const char* pszPath) {
    struct stat st;
    if (lstat(pszPath, &st) == 0)
        return true;
    // ENOTDIR means a parent in the path is no folder, so nothing can exist below it.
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
    // A short write also gives false, though part of the bytes may already be in the file.
    return pwrite(fileno(f), p, n, static_cast<off_t>(nOffset)) == static_cast<ssize_t>(n);
}

bool ReadAt(FILE* f, void* p, std::size_t n, long long nOffset) {
    return pread(fileno(f), p, n, static_cast<off_t>(nOffset)) == static_cast<ssize_t>(n);
}

bool Truncate(FILE* f, long long nSize) {
    return ftruncate(fileno(f), static_cast<off_t>(nSize)) == 0;
}

namespace {
// EINVAL and EROFS: the descriptor is one that cannot be synced (a pipe, a device, a special
// file system); nothing of it waits for a disk.
bool SyncDescriptor(int fd, bool bData) {
    for (;;) {
        if ((bData ? fdatasync(fd) : fsync(fd)) == 0)
            return true;
        // A signal cut the wait short, so nothing is known about the data yet: ask again.
        if (errno == EINTR)
            continue;
        return errno == EINVAL || errno == EROFS;
    }
}
}  // namespace

bool SyncData(FILE* f) {
    return SyncDescriptor(fileno(f), true);
}

bool SyncFileAt(const char* pszPath) {
    // O_NONBLOCK keeps a FIFO without a writer from holding up the open.
    const int fd = open(pszPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = SyncDescriptor(fd, true);
    // close may overwrite errno, and the caller needs the sync's.
    const int err = errno;
    close(fd);
    errno = err;
    return ok;
}

bool SyncFolderOf(const char* pszPath) {
    const std::string path = pszPath;
    const std::size_t slash = path.rfind('/');
    // "take.wav" gives ".", "/take.wav" gives "/", "/a/take.wav" gives "/a".
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool ok = SyncDescriptor(fd, false);
    const int err = errno;
    close(fd);
    errno = err;
    return ok;
}

}  // namespace qh::platform
