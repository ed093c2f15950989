/*
 * Finds the settings file, the configuration folder and the music folder on POSIX systems.
 * CurrentPathEnvironment gathers the executable's path, the home folder and XDG_CONFIG_HOME once,
 * and the other public functions work from the struct they are handed, so their rules can be run
 * on made-up values. An unknown path travels as an empty string, which each step tests before
 * joining a name to it. The disk is still asked when a folder's rights or existence matter and
 * when user-dirs.dirs is read.
 */
#include "settings/UserFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "settings/FileIo.h"

namespace qh {

namespace {

constexpr char kSettingsName[] = "quaverhound.ini";
constexpr std::size_t kMaxUserDirs = 1 << 16;  // user-dirs.dirs is a handful of lines

// An empty folder would give "/name", a file in the root, so callers test for empty first. "/" and
// "a" give "/a", without a doubled slash.
std::string Join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creating a file in a folder takes both write and search permission on it. AT_EACCESS asks for
// the effective user, where the call would otherwise test the real one.
bool IsWritableFolder(const std::string& folder) {
    return IsFolder(folder) && faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete and counts as unknown.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return std::string();
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    // The strings of pw point into this buffer, so the folder is copied into the returned string
    // before the buffer goes.
    std::vector<char> buffer(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    // A user without an entry gives 0 with found left null, hence both tests.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return std::string();
}

bool IsLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// One line of user-dirs.dirs, in the form xdg-user-dirs writes: XDG_MUSIC_DIR="$HOME/Music" or
// an absolute path in quotes, with backslash escapes. Returns false for any other line.
bool ParseMusicLine(std::string_view line, const std::string& home, std::string* folder) {
    std::size_t i = 0;
    while (i < line.size() && IsLineSpace(line[i]))
        ++i;
    constexpr std::string_view kKey = "XDG_MUSIC_DIR";
    // Longer names such as XDG_MUSIC_DIRS pass this test but fail at the '=' below.
    if (line.substr(i, kKey.size()) != kKey)
        return false;
    i += kKey.size();
    while (i < line.size() && IsLineSpace(line[i]))
        ++i;
    if (i >= line.size() || line[i] != '=')
        return false;
    ++i;
    while (i < line.size() && IsLineSpace(line[i]))
        ++i;
    if (i >= line.size() || line[i] != '"')
        return false;
    ++i;
    std::string result;
    constexpr std::string_view kHome = "$HOME";
    // $HOME counts only as a whole name: "$HOMEX/Music" goes to the branch below and is refused,
    // as it does not start with '/'.
    if (line.substr(i, kHome.size()) == kHome &&
        (i + kHome.size() == line.size() || line[i + kHome.size()] == '/' ||
         line[i + kHome.size()] == '"')) {
        if (home.empty())
            return false;
        result = home;
        i += kHome.size();
    } else if (i >= line.size() || line[i] != '/') {
        return false;  // relative paths mean nothing here
    }
    for (; i < line.size(); ++i) {
        char c = line[i];
        // A zero byte would end the path early wherever it is passed on as a C string.
        if (c == '\0')
            return false;
        // The result is handed over only at the closing quote, so a refused line leaves the
        // caller's string untouched. Whatever follows the quote is ignored.
        if (c == '"') {
            *folder = result;
            return true;
        }
        // The backslash is dropped and the next character taken as it is, so \" adds a quote
        // instead of ending the value.
        if (c == '\\') {
            if (++i >= line.size())
                return false;
            c = line[i];
            if (c == '\0')
                return false;
        }
        result += c;
    }
    return false;  // no closing quote
}

}  // namespace

CPathEnvironment CurrentPathEnvironment() {
    CPathEnvironment env;
    env.m_strExePath = ExecutablePath();
    env.m_strHome = HomeFolder();
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"))
        env.m_strXdgConfigHome = xdg;
    env.m_pfnIsWritableFolder = IsWritableFolder;
    return env;
}

std::string ConfigFolder(const CPathEnvironment& env) {
    if (!env.m_strXdgConfigHome.empty() && env.m_strXdgConfigHome[0] == '/') {
        return env.m_strXdgConfigHome;
    }
    if (!env.m_strHome.empty())
        return Join(env.m_strHome, ".config");
    return std::string();
}

namespace {

// The executable's folder when it may hold a portable copy's settings, else "". The system's
// own folders (/usr/bin, /usr/local/bin) hold an installed program, never a portable copy, even
// for root, who could write there.
std::string PortableFolder(const CPathEnvironment& env) {
    // "/opt/qh/app" gives "/opt/qh", and "/app" gives "/" rather than an empty string, which would
    // mean unknown.
    const std::size_t slash = env.m_strExePath.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    const std::string folder = slash == 0 ? "/" : env.m_strExePath.substr(0, slash);
    // The slash after "/usr" keeps a folder such as "/usrdata" from counting as installed.
    const bool installed = folder == "/usr" || folder.rfind("/usr/", 0) == 0;
    return installed ? std::string() : folder;
}

bool PortableFolderWritable(const CPathEnvironment& env, const std::string& folder) {
    const auto isWritable =
        env.m_pfnIsWritableFolder ? env.m_pfnIsWritableFolder : IsWritableFolder;
    return isWritable(folder);
}

}  // namespace

std::string SettingsFilePath(const CPathEnvironment& env) {
    const std::string folder = PortableFolder(env);
    if (!folder.empty() && PortableFolderWritable(env, folder))
        return Join(folder, kSettingsName);
    const std::string config = ConfigFolder(env);
    if (config.empty())
        return std::string();
    return Join(Join(config, "quaverhound"), kSettingsName);
}

// Takes the same test as SettingsFilePath with the opposite outcome, so a path comes back only
// when the settings are not kept beside the executable. The two conditions must change together.
std::string SettingsFallbackPath(const CPathEnvironment& env) {
    const std::string folder = PortableFolder(env);
    if (folder.empty() || PortableFolderWritable(env, folder))
        return std::string();
    return Join(folder, kSettingsName);
}

std::string MusicFolder(const CPathEnvironment& env) {
    const std::string config = ConfigFolder(env);
    if (config.empty())
        return std::string();
    std::string text;
    if (ReadBoundedFile(Join(config, "user-dirs.dirs"), kMaxUserDirs, &text) != EFileRead::kRead) {
        return std::string();
    }
    // Like the shell that sources this file, the last assignment wins.
    std::string folder;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        // A last line without a newline ends at the end of the text; pos then passes the size and
        // the loop stops.
        if (nl == std::string::npos)
            nl = text.size();
        std::string candidate;
        if (ParseMusicLine(std::string_view(text).substr(pos, nl - pos), env.m_strHome,
                           &candidate)) {
            folder = candidate;
        }
        pos = nl + 1;
    }
    // Only the last accepted line is checked on the disk: if its folder is gone, an earlier one is
    // not tried.
    return IsFolder(folder) ? folder : std::string();
}

std::string InFolder(const std::string& folder, std::string_view name) {
    return Join(folder, name);
}

}  // namespace qh
