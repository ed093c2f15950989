// Where the settings and the default recording go on Windows: the executable's folder when the
// program may write there (a portable copy, the folder unpacked from the zip), else the user's
// roaming application-data folder; recordings go to the user's Music folder. The system's wide
// paths become UTF-8 once, here.
#include "settings/UserFolders.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <string_view>
#include <vector>

#include "platform/Utf16.h"

namespace {

constexpr char kSettingsName[] = "quaverhound.ini";
constexpr char kRecordingName[] = "Song001.wav";
constexpr std::size_t kMaxPath = 1023;  // the recorder's path array holds 1024 bytes

std::string Join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += name;
    return path;
}

bool IsFolder(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !qh::platform::Utf8ToWide(path.c_str(), &wide))
        return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Access rights on Windows are lists that only an attempt reads correctly (a folder under
// Program Files may look writable and be virtualised or refused): a file is made and removed.
bool IsWritableFolder(const std::string& folder) {
    static std::atomic<unsigned> s_nCounter{0};
    char name[64];
    std::snprintf(name, sizeof(name), ".quaverhound-probe-%lu-%u", GetCurrentProcessId(),
                  s_nCounter.fetch_add(1));
    std::wstring wide;
    if (!qh::platform::Utf8ToWide(Join(folder, name).c_str(), &wide))
        return false;
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

std::string ExecutablePath() {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size())
        return std::string();
    std::string path;
    return qh::platform::WideToUtf8(buffer.data(), &path) ? path : std::string();
}

std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR wide = nullptr;
    std::string path;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide)) && wide != nullptr) {
        if (!qh::platform::WideToUtf8(wide, &path))
            path.clear();
    }
    CoTaskMemFree(wide);
    return path;
}

std::string ExecutableFolder(const CPathEnvironment& env) {
    const std::size_t slash = env.m_strExePath.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : env.m_strExePath.substr(0, slash);
}

bool Writable(const CPathEnvironment& env, const std::string& folder) {
    return (env.m_pfnIsWritableFolder ? env.m_pfnIsWritableFolder : IsWritableFolder)(folder);
}

}  // namespace

// On Windows the configuration folder is the roaming application-data folder; it travels in
// m_strXdgConfigHome, and the home folder is the user's profile.
CPathEnvironment CurrentPathEnvironment() {
    CPathEnvironment env;
    env.m_strExePath = ExecutablePath();
    env.m_strHome = KnownFolder(FOLDERID_Profile);
    env.m_strXdgConfigHome = KnownFolder(FOLDERID_RoamingAppData);
    env.m_pfnIsWritableFolder = IsWritableFolder;
    return env;
}

std::string ConfigFolder(const CPathEnvironment& env) {
    return env.m_strXdgConfigHome;
}

std::string SettingsFilePath(const CPathEnvironment& env) {
    const std::string folder = ExecutableFolder(env);
    if (!folder.empty() && Writable(env, folder))
        return Join(folder, kSettingsName);
    const std::string config = ConfigFolder(env);
    if (config.empty())
        return std::string();
    return Join(Join(config, "Quaverhound"), kSettingsName);
}

std::string SettingsFallbackPath(const CPathEnvironment& env) {
    const std::string folder = ExecutableFolder(env);
    if (folder.empty() || Writable(env, folder))
        return std::string();
    return Join(folder, kSettingsName);
}

std::string MusicFolder(const CPathEnvironment&) {
    const std::string folder = KnownFolder(FOLDERID_Music);
    return IsFolder(folder) ? folder : std::string();
}

std::string DefaultRecordingPath(const CPathEnvironment& env) {
    for (const std::string& folder : {MusicFolder(env), env.m_strHome}) {
        if (folder.empty())
            continue;
        std::string path = Join(folder, kRecordingName);
        if (path.size() <= kMaxPath)
            return path;
    }
    return kRecordingName;
}

std::string DefaultRecordingPath() {
    return DefaultRecordingPath(CurrentPathEnvironment());
}
