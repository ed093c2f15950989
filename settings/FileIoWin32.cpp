/*
 * Provides the bounded read and the replacement by rename through the Win32 API, converting UTF-8
 * paths to UTF-16 first. System errors pass through SetErrnoFrom, so callers get errno values here
 * too. A replacement writes and flushes a temporary file beside the target, closes it and then
 * moves it into place. The close has to precede the move because the handle is opened without any
 * sharing.
 */
#include "settings/FileIo.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/Utf16.h"

namespace qh {

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The folder part of a wide path: "" for a bare name, the root kept whole ("C:\", "\\server\").
std::wstring FolderOf(const std::wstring& path) {
    // slash ends up one past the last separator, or at 0 when there is none.
    std::size_t slash = path.size();
    while (slash > 0 && !IsSeparator(path[slash - 1]))
        --slash;
    if (slash == 0)
        return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : std::wstring();
    // "C:\a\b.ini" gives "C:\a\" here and "C:\a" below. "C:\b.ini" keeps "C:\", since a bare "C:"
    // would mean the current folder of that drive.
    std::wstring folder = path.substr(0, slash);
    // "C:\" and "\" stay as they are; any other folder loses its trailing separator.
    if (folder.size() > 1 && !(folder.size() == 3 && folder[1] == L':'))
        folder.pop_back();
    return folder;
}

std::wstring NameOf(const std::wstring& path) {
    std::size_t slash = path.size();
    while (slash > 0 && !IsSeparator(path[slash - 1]))
        --slash;
    return path.substr(slash);
}

// Folds many system codes into a few errno values. Codes not listed become EIO, so errno is set on
// every path; a file held open by another program reads as EACCES.
void SetErrnoFrom(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            errno = EACCES;
            break;
        case ERROR_DIRECTORY:
            errno = ENOTDIR;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            errno = EINVAL;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        default:
            errno = EIO;
            break;
    }
}

// A UTF-8 path as the system's wide path; EILSEQ when it is no UTF-8 at all.
bool Wide(const std::string& path, std::wstring* out) {
    if (!qh::platform::Utf8ToWide(path.c_str(), out)) {
        errno = EILSEQ;
        return false;
    }
    return true;
}

bool MakeFolders(const std::wstring& folder) {
    // An empty folder stands for the current one, which needs no creating.
    if (folder.empty())
        return true;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return true;
        errno = ENOTDIR;
        return false;
    }
    // The code is fetched at once, because later system calls may replace it.
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
        // A regular file on the way answers "path not found" on some systems, "directory
        // name invalid" on others: both mean the same here.
        if (err == ERROR_DIRECTORY) {
            errno = ENOTDIR;
            return false;
        }
        SetErrnoFrom(err);
        return false;
    }
    const std::wstring parent = FolderOf(folder);
    // A root such as "C:\" is its own parent, so the comparison ends the recursion there. Missing
    // folders are then created from the outermost inwards.
    if (!parent.empty() && parent != folder && !MakeFolders(parent))
        return false;
    // Another process may have created the folder since the attributes were read, so "already
    // exists" counts as success.
    if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    SetErrnoFrom(GetLastError());
    return false;
}

bool WriteAll(HANDLE h, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // WriteFile takes a 32-bit count, so the text goes out in pieces of at most 1048576 bytes:
        // 3000000 bytes take two full pieces and one of 902848.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(h, text.data() + done, chunk, &written, nullptr)) {
            SetErrnoFrom(GetLastError());
            return false;
        }
        // Success with nothing written would repeat forever, so it is reported as a full disk.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

EFileRead ReadBoundedFile(const std::string& path, std::size_t nMaxBytes, std::string* text) {
    text->clear();
    if (path.empty())
        return EFileRead::kMissing;
    std::wstring wide;
    if (!Wide(path, &wide))
        return EFileRead::kUnusable;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return EFileRead::kMissing;
        SetErrnoFrom(err);
        return EFileRead::kUnusable;
    }
    // Folders are sorted out before the open, since CreateFileW with these flags refuses them with
    // "access denied" and the caller would see EACCES instead of EISDIR.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return EFileRead::kUnusable;
    }
    // Full sharing lets other programs write, rename or delete the file during the read. It may
    // also vanish after the attribute check, which is why "not found" is tested again below.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return EFileRead::kMissing;
        SetErrnoFrom(err);
        return EFileRead::kUnusable;
    }
    // A nonzero reason also keeps the read loop from starting, so the handle is closed in one
    // place for success and failure alike.
    int reason = 0;
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK)
        reason = EINVAL;  // a device or a pipe
    else if (!GetFileSizeEx(h, &size))
        reason = EIO;
    else if (static_cast<unsigned long long>(size.QuadPart) > nMaxBytes)
        reason = EFBIG;
    EFileRead result = EFileRead::kRead;
    char buffer[8192];
    while (reason == 0) {
        DWORD n = 0;
        if (!ReadFile(h, buffer, sizeof(buffer), &n, nullptr)) {
            SetErrnoFrom(GetLastError());
            reason = errno;
            break;
        }
        // A successful read of 0 bytes marks the end of the file.
        if (n == 0)
            break;
        // The size seen before may be stale: the limit holds on what is read.
        if (text->size() + n > nMaxBytes) {
            reason = EFBIG;
            break;
        }
        text->append(buffer, n);
    }
    CloseHandle(h);
    // A partly read text is dropped, so the caller gets the whole file or an empty string. errno
    // is set after CloseHandle, which could disturb it.
    if (reason != 0) {
        result = EFileRead::kUnusable;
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
    std::wstring target;
    if (!Wide(path, &target))
        return false;
    const std::wstring folder = FolderOf(target);
    if (!MakeFolders(folder))
        return false;
    // A target that does not exist is fine here; only a folder in its place is refused.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return false;
    }

    static std::atomic<unsigned> s_nCounter{0};
    // "C:\x\a.ini" leads to names like "C:\x\.a.ini.tmp-1234-0". An empty folder gets no
    // backslash, which would point at the root of the current drive.
    const std::wstring prefix = (folder.empty() ? std::wstring() : folder + L"\\") + L"." +
                                NameOf(target);
    std::wstring temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t suffix[48];
        std::swprintf(suffix, sizeof(suffix) / sizeof(suffix[0]), L".tmp-%lu-%u",
                      static_cast<unsigned long>(GetCurrentProcessId()), s_nCounter.fetch_add(1));
        temp = prefix + suffix;
        // CREATE_NEW refuses an existing file, so a leftover temporary is never overwritten; the
        // loop then tries the next counter value. Share mode 0 keeps other programs out until the
        // text is complete.
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            SetErrnoFrom(GetLastError());
            return false;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        errno = EEXIST;
        return false;
    }
    bool ok = WriteAll(h, text);
    // The data has to be on the disk before the move, or a crash could leave the final name on
    // incomplete contents.
    if (ok && !FlushFileBuffers(h)) {
        SetErrnoFrom(GetLastError());
        ok = false;
    }
    CloseHandle(h);
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk.
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        SetErrnoFrom(GetLastError());
        ok = false;
    }
    if (!ok) {
        // Deleting the temporary file must not hide why the replacement failed.
        const int reason = errno;
        DeleteFileW(temp.c_str());
        errno = reason;
        return false;
    }
    return true;
}

bool SettingsCanHoldText(std::string_view text) {
    std::wstring wide;
    // The conversion reads up to the first zero byte, so text such as "a", zero, "b" would be
    // checked only as far as "a"; zero bytes are therefore refused first. The copy supplies the
    // terminator that a string_view need not have.
    return text.find('\0') == std::string_view::npos &&
           qh::platform::Utf8ToWide(std::string(text).c_str(), &wide);
}

}  // namespace qh
