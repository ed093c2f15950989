#include "platform/OutputFile.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Utf16.h"

namespace qh::output {

// Windows has no FIFO that blocks an open, and no SIGPIPE: a plain open, and a guard that has
// nothing to do.
FILE* Open(const char* path, bool exclusive, int* err) {
    FILE* f = qh::platform::OpenFile(path, exclusive ? "wbx" : "wb");
    if (f == nullptr)
        *err = errno != 0 ? errno : EIO;
    return f;
}

bool WouldOverwrite(const char* path) {
    std::wstring wide;
    if (!qh::platform::Utf8ToWide(path, &wide))
        return true;  // better asked than lost
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const DWORD err = GetLastError();
    return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
}

bool IsRegular(FILE* f) {
    return qh::platform::IsRegularFile(f);
}

FILE* ReopenForReading(FILE* f) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    wchar_t path[32768];
    const DWORD n = GetFinalPathNameByHandleW(h, path, 32768, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 32768)
        return nullptr;
    return _wfopen(path, L"rb");
}

long long Size(FILE* f) {
    return qh::platform::FileSize(f);
}

CBrokenPipeIsAnError::CBrokenPipeIsAnError(bool active) : m_bActive(active) {}

CBrokenPipeIsAnError::~CBrokenPipeIsAnError() = default;

}  // namespace qh::output
