/*
 * The same helpers on the Windows API. Paths come in as UTF-8 and are converted to UTF-16 before
 * each system call; a path that cannot be converted counts as a failure, or as nothing to remove.
 */
#include <windows.h>

#include <atomic>
#include <filesystem>

#include "platform/Utf16.h"
#include "tests/support/TestPlatform.h"

namespace qh::test {

std::string MakeScratchDir(const char* pszPrefix) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::string base;
    // GetTempPathW returns 0 on failure and the needed size when the buffer is too small. Its path
    // ends in a backslash, so the prefix is appended directly.
    if (n == 0 || n > MAX_PATH || !qh::platform::WideToUtf8(temp, &base))
        return std::string();
    // The process id separates concurrent processes and the atomic counter separates calls and
    // threads within one.
    static std::atomic<unsigned> s_nCounter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = base + pszPrefix + "-" + std::to_string(GetCurrentProcessId()) +
                                 "-" + std::to_string(s_nCounter++);
        std::wstring wide;
        if (!qh::platform::Utf8ToWide(path.c_str(), &wide))
            return std::string();
        if (CreateDirectoryW(wide.c_str(), nullptr))
            return path;
        // Only a name already taken, perhaps left by an earlier process with the same id, is worth
        // another try with the next number.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::string();
    }
    return std::string();
}

void RemoveTree(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !qh::platform::Utf8ToWide(path.c_str(), &wide))
        return;
    // With an error code, remove_all reports failure there instead of throwing, and the result is
    // dropped.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(wide), ec);
}

int CommandExitStatus(int nPcloseResult) {
    return nPcloseResult;
}

bool CallingThreadRunsAtIdlePriority() {
    return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_IDLE;
}

bool LibraryIsLoaded(const std::string& path) {
    std::wstring wide;
    // GetModuleHandleW neither loads the library nor adds a reference, so there is nothing to
    // release.
    return qh::platform::Utf8ToWide(path.c_str(), &wide) &&
           GetModuleHandleW(wide.c_str()) != nullptr;
}

std::string FullDevicePath() {
    return std::string();
}

bool LinkToFullDevice(const std::string&) {
    return false;
}

}  // namespace qh::test
