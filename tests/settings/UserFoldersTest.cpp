/*
 * Checks how the paths of the settings file, its fallback and the default recording are chosen
 * from a set of environment folders. Env builds that input by hand, so the path tables run without
 * the machine's real folders or rights; one test then uses the running program's own environment.
 * The music tests work in a scratch home folder, where a user-dirs.dirs file written for each case
 * steers the result.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "settings/UserFolders.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

using qh::CPathEnvironment;
using qh::CurrentPathEnvironment;
using qh::SettingsFilePath;
using qh::SettingsFallbackPath;
using qh::MusicFolder;
using qh::DefaultRecordingPath;

namespace {

using qh::test::CScratchFolder;
using qh::test::WriteFile;
using qh::test::MakeFolder;

bool Writable(const std::string&) {
    return true;
}
// Answers no for whatever folder is asked about, which is Env's default, so a table row that names
// no predicate stands for a program whose folder can't be written.
bool ReadOnly(const std::string&) {
    return false;
}

// The three paths are all plain strings, so two swapped arguments still compile; the order is
// executable, home, XDG_CONFIG_HOME.
CPathEnvironment Env(std::string exe, std::string home, std::string xdg,
                     bool (*writable)(const std::string&) = ReadOnly) {
    CPathEnvironment env;
    env.m_strExePath = std::move(exe);
    env.m_strHome = std::move(home);
    env.m_strXdgConfigHome = std::move(xdg);
    env.m_pfnIsWritableFolder = writable;
    return env;
}

TEST(SettingsLocation, BesideAWritableExecutableElseTheConfigFolder) {
    // A writable program folder wins even when XDG_CONFIG_HOME is set, as the first row shows.
    // Otherwise the path is built from XDG_CONFIG_HOME, or from .config in the home folder. With
    // neither known the result is an empty string, not a relative path.
    const struct {
        const char* what;
        CPathEnvironment env;
        const char* path;
    } cases[] = {
        {"portable copy", Env("/opt/qh/bin/quaverhound", "/home/u", "/cfg", Writable),
         "/opt/qh/bin/quaverhound.ini"},
        {"executable in the root", Env("/quaverhound", "/home/u", "", Writable),
         "/quaverhound.ini"},
        {"installed, XDG_CONFIG_HOME", Env("/usr/bin/quaverhound", "/home/u", "/cfg"),
         "/cfg/quaverhound/quaverhound.ini"},
        {"trailing slash", Env("/usr/bin/quaverhound", "/home/u", "/cfg/"),
         "/cfg/quaverhound/quaverhound.ini"},
        {"installed, no XDG_CONFIG_HOME", Env("/usr/bin/quaverhound", "/home/u", ""),
         "/home/u/.config/quaverhound/quaverhound.ini"},
        {"relative XDG_CONFIG_HOME is ignored", Env("/usr/bin/quaverhound", "/home/u", "cfg"),
         "/home/u/.config/quaverhound/quaverhound.ini"},
        {"executable unknown", Env("", "/home/u", "", Writable),
         "/home/u/.config/quaverhound/quaverhound.ini"},
        {"nothing known", Env("/usr/bin/quaverhound", "", ""), ""},
        // Root can write /usr/bin and /usr/local/bin; an installed program still keeps out.
        {"installed, writable by root", Env("/usr/bin/quaverhound", "/root", "", Writable),
         "/root/.config/quaverhound/quaverhound.ini"},
        {"installed locally, writable", Env("/usr/local/bin/quaverhound", "/root", "", Writable),
         "/root/.config/quaverhound/quaverhound.ini"},
        {"a folder that only starts like /usr", Env("/usrx/quaverhound", "/home/u", "", Writable),
         "/usrx/quaverhound.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsFilePath(c.env), c.path) << c.what;

    // The settings that came with a portable copy in a read-only folder are read, not ignored.
    const struct {
        const char* what;
        CPathEnvironment env;
        // Empty where there is nothing extra to read: the settings file is already beside the
        // program, the program is installed under /usr, or its path is unknown.
        const char* fallback;
    } fallbacks[] = {
        {"portable copy, writable", Env("/opt/qh/bin/quaverhound", "/home/u", "", Writable), ""},
        {"portable copy, read-only", Env("/opt/qh/bin/quaverhound", "/home/u", ""),
         "/opt/qh/bin/quaverhound.ini"},
        {"read-only root", Env("/quaverhound", "/home/u", ""), "/quaverhound.ini"},
        {"installed", Env("/usr/bin/quaverhound", "/home/u", ""), ""},
        {"executable unknown", Env("", "/home/u", ""), ""},
    };
    for (const auto& c : fallbacks)
        EXPECT_EQ(SettingsFallbackPath(c.env), c.fallback) << c.what;

    // Only the executable's folder is asked about.
    CPathEnvironment env = Env("/opt/qh/bin/quaverhound", "/home/u", "");
    // Matches one exact string, so asking with a trailing slash or about a parent folder gets
    // false, and the path would then land in /home/u/.config.
    env.m_pfnIsWritableFolder = [](const std::string& f) { return f == "/opt/qh/bin"; };
    EXPECT_EQ(SettingsFilePath(env), "/opt/qh/bin/quaverhound.ini");
}

TEST(SettingsLocation, RealFoldersAndTheRunningProgram) {
    CScratchFolder folder;
    // Keeps the real check for writable folders; only the paths are replaced below.
    CPathEnvironment env = CurrentPathEnvironment();
    env.m_strHome = folder / "home";
    // Cleared so that a value set on the test machine can't move the expected path.
    env.m_strXdgConfigHome = "";

    // No such file is created: only the folder it would be in has to exist.
    env.m_strExePath = folder / "quaverhound";
    EXPECT_EQ(SettingsFilePath(env), folder / "quaverhound.ini");
    // A folder that does not exist (here: below a regular file) is not writable, even for root.
    WriteFile(folder / "plain", "x");
    env.m_strExePath = folder / "plain/bin/quaverhound";
    EXPECT_EQ(SettingsFilePath(env), folder / "home/.config/quaverhound/quaverhound.ini");

    // The running test program: its own path, whatever the working directory.
    const CPathEnvironment current = CurrentPathEnvironment();
    ASSERT_FALSE(current.m_strExePath.empty());
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole string would be
    // compared.
    EXPECT_EQ(current.m_strExePath.substr(current.m_strExePath.rfind('/') + 1), "settings_tests");
    const std::string here = SettingsFilePath(current);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    // The environment is read afresh here, while the working directory is changed, as a path
    // relative to it would now differ.
    const std::string elsewhere = SettingsFilePath(CurrentPathEnvironment());
    // The working directory belongs to the whole process, so it is put back before the comparison
    // and before later tests run.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(here, elsewhere);
    EXPECT_FALSE(here.empty());
}

class MusicFolder : public ::testing::Test {
protected:
    // Makes home before the two folders inside it. No user-dirs.dirs is written, so each test
    // supplies its own.
    void SetUp() override {
        MakeFolder(m_strHome);
        MakeFolder(m_strHome + "/.config");
        MakeFolder(m_strHome + "/Muziek");
    }
    void UserDirs(const std::string& text) {
        WriteFile(m_strHome + "/.config/user-dirs.dirs", text);
    }

    // Members are initialised in the order declared: m_strHome needs m_folder, and m_env needs
    // m_strHome.
    CScratchFolder m_folder;
    std::string m_strHome = m_folder / "home";
    CPathEnvironment m_env = Env("", m_strHome, "");
};

TEST_F(MusicFolder, DefaultRecordingGoesToTheMusicFolderElseHome) {
    const std::string inMusic = m_strHome + "/Muziek/Song001.wav";
    const std::string inHome = m_strHome + "/Song001.wav";
    // The space is there to be escaped: its row cuts the last 6 characters, " music", and adds
    // them again with a backslash in front.
    const std::string absolute = m_folder / "abs music";
    MakeFolder(absolute);
    const struct {
        const char* what;
        // Rows holding a NUL give their length (31 and 15 bytes), as a plain literal would end at
        // the first NUL. The garbage row would then be empty, which means "no file" here.
        std::string userDirs;
        std::string path;
    } cases[] = {
        {"as xdg-user-dirs writes it",
         "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Muziek\"\n", inMusic},
        {"spaces around =", "  XDG_MUSIC_DIR = \"$HOME/Muziek\"\n", inMusic},
        {"absolute path with escapes",
         "XDG_MUSIC_DIR=\"" + absolute.substr(0, absolute.size() - 6) + "\\ music\"\n",
         absolute + "/Song001.wav"},
        {"last assignment wins", "XDG_MUSIC_DIR=\"$HOME/Gone\"\nXDG_MUSIC_DIR=\"$HOME/Muziek\"\n",
         inMusic},
        {"missing folder", "XDG_MUSIC_DIR=\"$HOME/Gone\"\n", inHome},
        {"relative path", "XDG_MUSIC_DIR=\"Muziek\"\n", inHome},
        {"$HOME only as a whole word", "XDG_MUSIC_DIR=\"$HOMEMuziek\"\n", inHome},
        {"unquoted", "XDG_MUSIC_DIR=$HOME/Muziek\n", inHome},
        {"no closing quote", "XDG_MUSIC_DIR=\"$HOME/Muziek\n", inHome},
        {"commented out", "#XDG_MUSIC_DIR=\"$HOME/Muziek\"\n", inHome},
        {"NUL in the value", std::string("XDG_MUSIC_DIR=\"$HOME/Muziek\0x\"\n", 31), inHome},
        {"binary garbage", std::string("\0\xff\x01XDG_MUSIC\0\n\n", 15), inHome},
        {"no file", "", inHome},
    };
    for (const auto& c : cases) {
        if (c.userDirs.empty()) {
            // The file from the row before is still there and has to go.
            std::remove((m_strHome + "/.config/user-dirs.dirs").c_str());
        } else {
            UserDirs(c.userDirs);
        }
        EXPECT_EQ(DefaultRecordingPath(m_env), c.path) << c.what;
    }
}

TEST_F(MusicFolder, UserDirsComeFromXdgConfigHome) {
    // A decoy: if this file were read, the missing folder would send the recording to home instead
    // of Muziek.
    UserDirs("XDG_MUSIC_DIR=\"$HOME/Gone\"\n");
    const std::string config = m_folder / "cfg";
    MakeFolder(config);
    WriteFile(config + "/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Muziek\"\n");
    m_env.m_strXdgConfigHome = config;
    EXPECT_EQ(DefaultRecordingPath(m_env), m_strHome + "/Muziek/Song001.wav");
}

TEST_F(MusicFolder, PathAlwaysFitsTheRecorder) {
    // The home path is 1016 characters and "/Song001.wav" adds 12, so 1028 is too long and the
    // bare name is returned.
    CPathEnvironment env = Env("", "/" + std::string(1015, 'h'), "");
    EXPECT_EQ(DefaultRecordingPath(env), "Song001.wav");
    // Here 1011 + 12 = 1023 characters still fit. The home folder doesn't exist, yet its path is
    // used, unlike a missing music folder.
    env.m_strHome = "/" + std::string(1010, 'h');
    EXPECT_EQ(DefaultRecordingPath(env), env.m_strHome + "/Song001.wav");
    EXPECT_EQ(DefaultRecordingPath(Env("", "", "")), "Song001.wav");
}

}  // namespace
