// Where the program keeps its settings and where it records by default. The executable's own
// folder and the desktop's standard user folders are the only things consulted; the working
// directory never is.
#pragma once

#include <string>

// What the folder rules look at, gathered once so that tests can supply their own.
struct CPathEnvironment {
    std::string m_strExePath;        // full path of the running executable, "" when unknown
    std::string m_strHome;           // the user's home folder, "" when unknown
    std::string m_strXdgConfigHome;  // XDG_CONFIG_HOME as set, "" when unset
    // Whether the program may create files in a folder.
    bool (*m_pfnIsWritableFolder)(const std::string& folder) = nullptr;
};

// The running program's environment: /proc/self/exe, HOME (else the password database),
// XDG_CONFIG_HOME, and a writability check by the effective user's access rights.
CPathEnvironment CurrentPathEnvironment();

// The user's configuration folder: XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config; "" when neither is known.
std::string ConfigFolder(const CPathEnvironment& env);

// "quaverhound.ini" beside the executable when that folder is writable and not under /usr (a
// portable copy), else in the "quaverhound" folder of the user's configuration folder; "" when
// neither exists.
std::string SettingsFilePath(const CPathEnvironment& env);

// The settings to read while the file at SettingsFilePath does not exist yet: "quaverhound.ini"
// beside a portable copy (not under /usr) whose folder cannot be written, so the settings that
// came with it are read although they are saved elsewhere; "" when the settings file is beside
// the executable anyway or the program is installed.
std::string SettingsFallbackPath(const CPathEnvironment& env);

// The XDG music folder (XDG_MUSIC_DIR of user-dirs.dirs in the configuration folder) when it
// names an existing folder, else "".
std::string MusicFolder(const CPathEnvironment& env);

// "Song001.wav" in the music folder, else in the home folder; always under 1024 characters
// (a bare "Song001.wav" when no folder is known or fits).
std::string DefaultRecordingPath(const CPathEnvironment& env);
std::string DefaultRecordingPath();
