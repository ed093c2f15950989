// Where the program keeps its settings and where it records by default. The executable's own
// folder and the desktop's standard user folders are the only things consulted; the working
// directory never is.
#pragma once

#include <string>
#include <string_view>

namespace qh {

// What the folder rules look at, gathered once so that tests can supply their own.
struct CPathEnvironment {
    std::string m_strExePath;        // full path of the running executable, "" when unknown
    std::string m_strHome;           // the user's home folder, "" when unknown
    std::string m_strXdgConfigHome;  // XDG_CONFIG_HOME as set, "" when unset
    // Windows only: the user's application-data and Music folders, "" when unknown (or when the
    // system's name of one cannot be spelled in UTF-8).
    std::string m_strAppData;
    std::string m_strMusic;
    // Whether the program may create files in a folder.
    bool (*m_pfnIsWritableFolder)(const std::string& folder) = nullptr;
};

// The running program's environment. POSIX: /proc/self/exe, HOME (else the password database),
// XDG_CONFIG_HOME, and a writability check by the effective user's access rights. Windows: the
// module's path, the profile, application-data and Music folders (wide paths, converted to UTF-8
// here and nowhere else), and a writability check that creates a file.
// Each system's rules below are in its own file; the comments give POSIX's, then Windows' where
// they differ.
CPathEnvironment CurrentPathEnvironment();

// The user's configuration folder: XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config; "" when neither is known. Windows: the application-data folder.
std::string ConfigFolder(const CPathEnvironment& env);

// "quaverhound.ini" beside the executable when that folder is writable and not under /usr (a
// portable copy), else in the "quaverhound" folder of the user's configuration folder; "" when
// neither exists. Windows: beside the executable when that folder is writable, else in the
// "quaverhound" folder of the application-data folder.
std::string SettingsFilePath(const CPathEnvironment& env);

// The settings to read while the file at SettingsFilePath does not exist yet: "quaverhound.ini"
// beside a portable copy (not under /usr) whose folder cannot be written, so the settings that
// came with it are read although they are saved elsewhere; "" when the settings file is beside
// the executable anyway or the program is installed.
std::string SettingsFallbackPath(const CPathEnvironment& env);

// The XDG music folder (XDG_MUSIC_DIR of user-dirs.dirs in the configuration folder) when it
// names an existing folder, else "". Windows: the user's Music folder when it exists.
std::string MusicFolder(const CPathEnvironment& env);

// folder + name with the system's separator between them (none added after one already there).
std::string InFolder(const std::string& folder, std::string_view name);

// "Song001.wav" in the music folder, else in the home folder (the profile folder); always under 1024 characters
// (a bare "Song001.wav" when no folder is known or fits).
std::string DefaultRecordingPath(const CPathEnvironment& env);
std::string DefaultRecordingPath();

}  // namespace qh
