/*
 * Reads files under a size limit, and replaces a file by writing a temporary one beside it and
 * renaming that over the target. The replacement depends on its order: folders, temporary file,
 * data, fsync, close, rename, and last a sync of the folder. The temporary file shares the
 * target's folder because rename cannot cross file systems. Helpers hand the reason for a failure
 * to their callers in errno.
 */
#include "settings/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qh {

namespace {

// "a.ini" gives ".", "/a.ini" gives "/", and "/x/a.ini" gives "/x".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool MakeFolders(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT)
        return false;
    const std::string parent = FolderOf(folder);
    // The recursion climbs to the nearest existing folder and creates the rest on the way back.
    // "/" and "." are their own parents, which is where it must stop.
    if (parent != folder && !MakeFolders(parent))
        return false;
    // EEXIST counts as success because another process may have made the folder since the check.
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write of 0 bytes is treated as a full disk; otherwise the loop could spin without
        // progress.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself durable; a failure here loses nothing that was there before.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

}  // namespace

EFileRead ReadBoundedFile(const std::string& path, std::size_t nMaxBytes, std::string* text) {
    text->clear();
    if (path.empty())
        return EFileRead::kMissing;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its type can
    // be checked.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? EFileRead::kMissing : EFileRead::kUnusable;
    }
    struct stat st;
    int reason = 0;
    // The checks use the open descriptor, so they describe the very file that is read even if the
    // path is replaced meanwhile.
    if (fstat(fd, &st) != 0)
        reason = errno;
    else if (!S_ISREG(st.st_mode))
        reason = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (static_cast<unsigned long long>(st.st_size) > nMaxBytes)
        reason = EFBIG;
    if (reason != 0) {
        close(fd);
        errno = reason;
        return EFileRead::kUnusable;
    }
    char buffer[8192];
    EFileRead result = EFileRead::kRead;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = errno;
            result = EFileRead::kUnusable;
            break;
        }
        if (n == 0)
            break;
        // The size seen by fstat may be stale (or 0, as in /proc): the limit holds on what is read.
        if (text->size() + static_cast<std::size_t>(n) > nMaxBytes) {
            reason = EFBIG;
            result = EFileRead::kUnusable;
            break;
        }
        text->append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (result != EFileRead::kRead) {
        text->clear();
        errno = reason;
    }
    return result;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& text) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::string target = path;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const std::string folder = FolderOf(target);
    if (!MakeFolders(folder))
        return false;

    // st is used again for the permission bits below, so nothing may overwrite it in between.
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }

    // The process id separates processes and the counter separates threads; a leftover file with
    // the same name only costs another attempt.
    static std::atomic<unsigned> s_nCounter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof(suffix), ".tmp-%ld-%u", static_cast<long>(getpid()),
                      s_nCounter.fetch_add(1));
        temp = folder + "/." + NameOf(target) + suffix;
        // A replacement starts out private until fchmod copies the old bits, so its text is not
        // exposed in between. A new file gets 0666 less the umask.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    // The data is synced before the rename; otherwise a crash could leave the final name on a file
    // whose contents never reached the disk.
    bool ok =
        (!exists || fchmod(fd, st.st_mode & 07777) == 0) && WriteAll(fd, text) && fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even after a failed
    // write.
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        // unlink may change errno, so the first failure's reason is saved around it.
        const int reason = errno;
        unlink(temp.c_str());
        errno = reason;
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool SettingsCanHoldText(std::string_view) {
    return true;
}

}  // namespace qh
