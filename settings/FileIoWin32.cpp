// The settings file's whole-file operations with Windows' own calls: UTF-8 paths become wide
// paths here and nowhere else, and the replacement is a write to a new file in the same folder,
// flushed, then moved over the old one in one step.
#include "settings/FileIo.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/Utf16.h"

namespace {

bool Wide(const std::string& path, std::wstring* out) {
    if (!qh::platform::Utf8ToWide(path.c_str(), out)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

std::size_t LastSlash(const std::string& path) {
    return path.find_last_of("\\/");
}

// Creates the folder and those above it; a drive root ("C:") is there already.
bool MakeFolders(const std::string& folder) {
    std::wstring wide;
    if (!Wide(folder, &wide))
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return true;
        errno = ENOTDIR;
        return false;
    }
    const std::size_t slash = LastSlash(folder);
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    if (CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    errno = ErrnoOf(GetLastError());
    return false;
}

}  // namespace

EFileRead ReadBoundedFile(const std::string& path, std::size_t nMaxBytes, std::string* text) {
    text->clear();
    if (path.empty())
        return EFileRead::kMissing;
    std::wstring wide;
    if (!Wide(path, &wide))
        return EFileRead::kUnusable;
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return EFileRead::kMissing;
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        errno = (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                    ? EISDIR
                    : ErrnoOf(error);
        return EFileRead::kUnusable;
    }
    int reason = 0;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        reason = EINVAL;
    } else {
        char buffer[8192];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h, buffer, sizeof(buffer), &n, nullptr)) {
                reason = ErrnoOf(GetLastError());
                break;
            }
            if (n == 0)
                break;
            if (text->size() + n > nMaxBytes) {
                reason = EFBIG;
                break;
            }
            text->append(buffer, n);
        }
    }
    CloseHandle(h);
    if (reason != 0) {
        text->clear();
        errno = reason;
        return EFileRead::kUnusable;
    }
    return EFileRead::kRead;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& text) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const std::size_t slash = LastSlash(path);
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!MakeFolders(folder))
        return false;
    std::wstring target;
    if (!Wide(path, &target))
        return false;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return false;
    }

    static std::atomic<unsigned> s_nCounter{0};
    std::wstring temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof(suffix), ".tmp-%lu-%u", GetCurrentProcessId(),
                      s_nCounter.fetch_add(1));
        if (!Wide(folder + "\\." + name + suffix, &temp))
            return false;
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            errno = ErrnoOf(GetLastError());
            return false;
        }
    }
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        ok = WriteFile(h, text.data() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    ok = ok && FlushFileBuffers(h);
    DWORD error = ok ? 0 : GetLastError();
    ok = CloseHandle(h) && ok;
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error = GetLastError();
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        errno = ErrnoOf(error);
        return false;
    }
    return true;
}
