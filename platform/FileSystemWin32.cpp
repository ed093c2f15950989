#include "platform/FileSystem.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Utf16.h"

namespace qh::platform {

// Rewrites the mode for this runtime: "r+be" becomes "r+bN", and "wbx" becomes "wb" plus an
// exclusive create.
FILE* OpenFile(const char* pszPath, const char* pszMode) {
    std::wstring path;
    if (!Utf8ToWide(pszPath, &path)) {
        errno = EINVAL;
        return nullptr;
    }
    std::wstring mode;
    bool bExclusive = false;
    for (const char* m = pszMode; *m != '\0'; ++m) {
        if (*m == 'x')
            bExclusive = true;
        else if (*m == 'e')
            mode.push_back(L'N');  // the runtime's spelling of a handle no child inherits
        else
            mode.push_back(static_cast<wchar_t>(*m));
    }
    if (!bExclusive)
        return _wfopen(path.c_str(), mode.c_str());
    // The C runtime has no 'x': an exclusive create through the lower layer, then a stream on it.
    int flags = _O_CREAT | _O_EXCL | _O_BINARY | (std::strchr(pszMode, 'e') ? _O_NOINHERIT : 0);
    // The access of the descriptor has to match the stream mode: '+' needs reading as well as
    // writing.
    flags |= std::strchr(pszMode, '+') != nullptr ? _O_RDWR : _O_WRONLY;
    const int fd = _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    // Once this succeeds the stream owns the descriptor and fclose closes it; on failure it must
    // be closed here or it would leak.
    FILE* f = _wfdopen(fd, mode.c_str());
    if (f == nullptr)
        _close(fd);
    return f;
}

bool PathExists(const char* pszPath) {
    std::wstring path;
    if (!Utf8ToWide(pszPath, &path))
        return true;  // a name the system cannot even spell is not one to write to
    // The attributes are those of a link itself, so a dangling link counts as present.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD err = GetLastError();
    // Only these two errors prove the name free; anything else, such as denied access, counts as
    // present.
    return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
}

bool RemoveFile(const char* pszPath) {
    std::wstring path;
    if (!Utf8ToWide(pszPath, &path)) {
        // No runtime call has failed here to set errno, so it is set by hand for the caller.
        errno = EINVAL;
        return false;
    }
    return _wunlink(path.c_str()) == 0;
}

namespace {
HANDLE Handle(FILE* f) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

// Positioned transfers move a synchronous handle's file pointer; put it back where the stream
// expects it.
template <typename Transfer>
bool AtOffset(FILE* f, long long nOffset, Transfer transfer) {
    const HANDLE h = Handle(f);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER zero{}, here{};
    // A move by zero from the current position changes nothing and reports where the pointer
    // stands.
    if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT))
        return false;
    OVERLAPPED at{};
    // The 64-bit offset is split into two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(nOffset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(nOffset) >> 32);
    const bool ok = transfer(h, &at);
    // Runs even when the transfer failed; a pointer that cannot be restored also makes the call
    // fail, because the stream's next access would land in the wrong place.
    const bool back = SetFilePointerEx(h, here, nullptr, FILE_BEGIN) != 0;
    return ok && back;
}
}  // namespace

bool IsRegularFile(FILE* f) {
    const HANDLE h = Handle(f);
    // Pipes and consoles report other file types.
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
}

long long FileSize(FILE* f) {
    LARGE_INTEGER size{};
    const HANDLE h = Handle(f);
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size))
        return -1;
    return static_cast<long long>(size.QuadPart);
}

void DiscardBuffered(FILE* f) {
    // The runtime's stream is a plain buffer with a pointer and a count: empty it.
    f->_ptr = f->_base;
    f->_cnt = 0;
}

bool WriteAt(FILE* f, const void* p, std::size_t n, long long nOffset) {
    return AtOffset(f, nOffset, [&](HANDLE h, OVERLAPPED* at) {
        DWORD done = 0;
        // A short write counts as failure. The comparison uses the full n, so a count too large
        // for a DWORD also yields false.
        return WriteFile(h, p, static_cast<DWORD>(n), &done, at) && done == n;
    });
}

bool ReadAt(FILE* f, void* p, std::size_t n, long long nOffset) {
    return AtOffset(f, nOffset, [&](HANDLE h, OVERLAPPED* at) {
        DWORD done = 0;
        // A read that meets the end of the file early leaves done below n and yields false.
        return ReadFile(h, p, static_cast<DWORD>(n), &done, at) && done == n;
    });
}

bool Truncate(FILE* f, long long nSize) {
    const HANDLE h = Handle(f);
    LARGE_INTEGER zero{}, here{}, size{};
    size.QuadPart = nSize;
    if (h == INVALID_HANDLE_VALUE || !SetFilePointerEx(h, zero, &here, FILE_CURRENT))
        return false;
    // SetEndOfFile cuts at the handle's file pointer, so the pointer has to be moved to nSize
    // first.
    const bool ok = SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    const bool back = SetFilePointerEx(h, here, nullptr, FILE_BEGIN) != 0;
    return ok && back;
}

}  // namespace qh::platform

namespace qh::platform {

namespace {
// A handle that cannot be flushed (a pipe, the console, a device) has no disk to wait for.
bool Flush(HANDLE h) {
    if (FlushFileBuffers(h))
        return true;
    const DWORD err = GetLastError();
    if (err == ERROR_INVALID_HANDLE || err == ERROR_INVALID_FUNCTION || err == ERROR_ACCESS_DENIED)
        return true;
    errno = EIO;
    return false;
}
}  // namespace

bool SyncData(FILE* f) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    return h == INVALID_HANDLE_VALUE || Flush(h);
}

bool SyncFileAt(const char* pszPath) {
    std::wstring path;
    if (!Utf8ToWide(pszPath, &path)) {
        errno = EINVAL;
        return false;
    }
    // Flushing needs a handle that may write; the file is shared with every other opener.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EIO;
        return false;
    }
    const bool ok = Flush(h);
    CloseHandle(h);
    return ok;
}

// Windows flushes a folder only for a program with backup rights, which a recorder has not: the
// new name is left to the file system (NTFS journals it).
bool SyncFolderOf(const char*) {
    return true;
}

}  // namespace qh::platform
