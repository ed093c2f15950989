// The temporary folder and whole-file helpers through the system's wide paths.
#include "tests/support/TempFolder.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/Utf16.h"
#include "tests/support/TestPlatform.h"

namespace {

// Turns a UTF-8 path with either slash into a wide one with backslashes only, so "C:/a/b" becomes
// "C:\a\b"; throws when the conversion fails.
std::wstring Wide(const std::string& path) {
    std::wstring wide;
    if (!qh::platform::Utf8ToWide(path.c_str(), &wide))
        throw std::runtime_error("not a UTF-8 path: " + path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

// Works depth first: RemoveDirectoryW takes only an empty directory, so the entries go before it.
// A path that is not there ends the call quietly.
void RemoveTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        WIN32_FIND_DATAW found;
        const HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            // FindFirstFileW has already filled in the first entry, so that one is handled before
            // FindNextFileW is asked for another.
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    RemoveTree(path + L"\\" + name);
            } while (FindNextFileW(h, &found));
            // The search handle is closed before the removal, as an open one would keep the
            // directory in use.
            FindClose(h);
        }
        RemoveDirectoryW(path.c_str());
    } else {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}

}  // namespace

CTempFolder::CTempFolder() {
    m_strPath = qh::test::MakeScratchDir("qh-settings");
    if (m_strPath.empty())
        throw std::runtime_error("no temporary folder");
    // operator/ appends names with "/", so the stored path uses that slash throughout; Wide turns
    // them back for the system calls.
    std::replace(m_strPath.begin(), m_strPath.end(), '\\', '/');
}

CTempFolder::~CTempFolder() {
    RemoveTree(Wide(m_strPath));
}

std::vector<std::string> CTempFolder::Names() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((Wide(m_strPath) + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name;
            // A name that cannot be converted to UTF-8 is left out of the list.
            if (qh::platform::WideToUtf8(found.cFileName, &name) && name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFile(const std::string& path, const std::string& text) {
    if (FILE* f = _wfopen(Wide(path).c_str(), L"wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = _wfopen(Wide(path).c_str(), L"rb")) {
        char buffer[65536];
        std::size_t n;
        // A 100000-byte file arrives as 65536 and then 34464 bytes; the next read gives 0 and ends
        // the loop.
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

bool Exists(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeFolder(const std::string& path) {
    CreateDirectoryW(Wide(path).c_str(), nullptr);
}
