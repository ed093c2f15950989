/*
 * Finds the settings file and the user's folders on Windows, with paths held as UTF-8 and turned
 * into wide strings for the file calls. CurrentPathEnvironment asks the system for the folders
 * once, and the other public functions choose among the values in that struct. An empty string
 * means unknown and is tested before a name is joined to it. Asking whether a folder is writable
 * creates a short-lived file there, unless the struct brings its own check.
 */
#include "settings/UserFolders.h"

#include <windows.h>
#include <shlobj.h>

#include <string_view>
#include <vector>

#include "platform/Utf16.h"

namespace qh {

namespace {

constexpr char kSettingsName[] = "quaverhound.ini";

// Windows takes both characters in paths, so a folder ending in '/' gets no second separator.
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string Join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || !IsSeparator(path.back()))
        path += '\\';
    path += name;
    return path;
}

// The system's wide path as UTF-8, or "" when it holds what UTF-8 cannot spell: such a folder
// is not used rather than used under another name.
std::string FromWide(const wchar_t* path) {
    std::string utf8;
    if (path == nullptr || !qh::platform::WideToUtf8(path, &utf8))
        return std::string();
    return utf8;
}

bool IsFolder(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !qh::platform::Utf8ToWide(path.c_str(), &wide))
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Access rights on Windows come from lists that only the attempt itself reads right (a
// read-only attribute on a folder means nothing), so the check creates a file and lets it go.
bool IsWritableFolder(const std::string& folder) {
    std::wstring wide;
    if (!IsFolder(folder) || !qh::platform::Utf8ToWide(Join(folder, ".quaverhound-probe").c_str(), &wide))
        return false;
    // CREATE_NEW fails rather than touch a file already there, and FILE_FLAG_DELETE_ON_CLOSE
    // removes the probe when its handle closes, even if the process ends early.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_FLAG_DELETE_ON_CLOSE,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS;  // another start probing at the same moment
    CloseHandle(h);
    return true;
}

std::string ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    // A cut path returns the buffer's full size, so only a smaller n is a whole path. From 260
    // characters the buffer grows fourfold each time, to 266240 on the sixth try, well past the
    // longest path Windows allows.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::string();
        if (n < buffer.size())
            return FromWide(buffer.data());
        buffer.resize(buffer.size() * 4);  // cut short: a long path
    }
    return std::string();
}

std::string KnownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::string result;
    // KF_FLAG_DONT_VERIFY gives the path without checking that the folder exists; MusicFolder
    // checks that for itself.
    if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK)
        result = FromWide(path);
    // The system's string must be freed even when the call fails, and null is accepted. FromWide
    // has made its own copy by then.
    CoTaskMemFree(path);
    return result;
}

// "C:\Apps\qh.exe" gives "C:\Apps" and "C:\qh.exe" gives "C:\". Without its separator "C:" would
// mean the current folder of that drive.
std::string ExecutableFolder(const CPathEnvironment& env) {
    std::size_t slash = env.m_strExePath.size();
    while (slash > 0 && !IsSeparator(env.m_strExePath[slash - 1]))
        --slash;
    if (slash == 0)
        return std::string();
    std::string folder = env.m_strExePath.substr(0, slash);
    if (folder.size() > 3)  // "C:\" keeps its separator
        folder.pop_back();
    return folder;
}

bool FolderWritable(const CPathEnvironment& env, const std::string& folder) {
    const auto isWritable =
        env.m_pfnIsWritableFolder ? env.m_pfnIsWritableFolder : IsWritableFolder;
    return isWritable(folder);
}

}  // namespace

CPathEnvironment CurrentPathEnvironment() {
    CPathEnvironment env;
    env.m_strExePath = ExecutablePath();
    env.m_strHome = KnownFolder(FOLDERID_Profile);
    env.m_strAppData = KnownFolder(FOLDERID_RoamingAppData);
    env.m_strMusic = KnownFolder(FOLDERID_Music);
    env.m_pfnIsWritableFolder = IsWritableFolder;
    return env;
}

std::string ConfigFolder(const CPathEnvironment& env) {
    return env.m_strAppData;
}

// Writability alone decides here: no folder counts as installed, unlike the /usr rule on POSIX.
std::string SettingsFilePath(const CPathEnvironment& env) {
    const std::string folder = ExecutableFolder(env);
    if (!folder.empty() && FolderWritable(env, folder))
        return Join(folder, kSettingsName);
    if (env.m_strAppData.empty())
        return std::string();
    return Join(Join(env.m_strAppData, "quaverhound"), kSettingsName);
}

// The reverse of the test in SettingsFilePath, made afresh, so calling both probes the folder
// twice.
std::string SettingsFallbackPath(const CPathEnvironment& env) {
    const std::string folder = ExecutableFolder(env);
    if (folder.empty() || FolderWritable(env, folder))
        return std::string();
    return Join(folder, kSettingsName);
}

std::string MusicFolder(const CPathEnvironment& env) {
    return IsFolder(env.m_strMusic) ? env.m_strMusic : std::string();
}

std::string InFolder(const std::string& folder, std::string_view name) {
    return Join(folder, name);
}

}  // namespace qh
