// The settings store on Windows: names outside ASCII reach the disk as the same wide names (not
// through the ANSI code page), a value the file cannot hold as UTF-8 is refused with a message,
// and the settings and recording folders follow the executable, application-data and Music
// folders.
#include <gtest/gtest.h>
#include <windows.h>
// The system's own profile calls are macros of the same names as the store's.
#undef GetProfileInt
#undef GetProfileString
#undef WriteProfileString

#include <string>
#include <vector>

#include "platform/Utf16.h"
#include "settings/ProfileStore.h"
#include "settings/UserFolders.h"
#include "tests/settings/ProfileStoreFixture.h"

using qh::test::ProfileStore;

using qh::CProfileStore;
using qh::CPathEnvironment;
using qh::CurrentPathEnvironment;
using qh::SettingsFilePath;
using qh::SettingsFallbackPath;
using qh::DefaultRecordingPath;

namespace {

using qh::test::ReadFile;
using qh::test::WriteFile;
using qh::test::Exists;
using qh::test::MakeFolder;

// The wide name of the only entry in a folder, as the system lists it.
std::wstring OnlyEntry(const std::string& folder) {
    std::wstring wide;
    EXPECT_TRUE(qh::platform::Utf8ToWide((folder + "/*").c_str(), &wide));
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(wide.c_str(), &found);
    std::wstring name;
    if (h == INVALID_HANDLE_VALUE)
        return name;
    do {
        const std::wstring entry = found.cFileName;
        if (entry != L"." && entry != L"..")
            name = entry;
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return name;
}

TEST_F(ProfileStore, WideNamesReachTheDiskAsTheyAre) {
    // "Müsik 音" in a new folder: the store makes the folder and the file by their wide names.
    const std::string folder = m_folder / "M\xC3\xBCsik \xE9\x9F\xB3";
    CProfileStore store(folder + "/quaverhound.ini");
    const std::string song = "C:\\Users\\J\xC3\xB6rg\\Music\\\xE6\xAD\x8C.wav";
    store.WriteProfileString("General", "File name", song.c_str());
    ASSERT_TRUE(store.LastWriteStored()) << store.LastWriteError();
    EXPECT_EQ(OnlyEntry(m_folder.Path()), L"M\u00FCsik \u97F3");
    EXPECT_EQ(OnlyEntry(folder), L"quaverhound.ini") << "no temporary file left";
    EXPECT_EQ(store.GetProfileString("General", "File name", ""), song);
    // The file holds the name as UTF-8, byte for byte.
    EXPECT_EQ(ReadFile(folder + "/quaverhound.ini"), "[General]\nFile name=" + song + "\n");
}

TEST_F(ProfileStore, TextTheFileCannotHoldIsRefusedWithAMessage) {
    m_store.WriteProfileString("General", "Device Id", "1");
    ASSERT_TRUE(m_store.LastWriteStored());
    // No UTF-8 at all; half of a surrogate pair (what an unpaired one in a wide path would
    // become if converted loosely); a sequence cut short.
    for (const char* value : {"C:\\m\\\xFF\xFE.wav", "C:\\m\\\xED\xA0\x80.wav", "C:\\m\\\xC3"}) {
        m_store.WriteProfileString("General", "File name", value);
        EXPECT_FALSE(m_store.LastWriteStored()) << value;
        EXPECT_NE(m_store.LastWriteError().find("\"File name\" is not text"), std::string::npos)
            << m_store.LastWriteError();
        EXPECT_EQ(ReadFile(m_strIni), "[General]\nDevice Id=1\n") << "nothing changed";
    }
    // Nor can a path that is no UTF-8 be the settings file's own.
    CProfileStore bad(m_folder / "\xFF.ini");
    bad.WriteProfileString("General", "Device Id", "1");
    EXPECT_FALSE(bad.LastWriteStored());
    EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"quaverhound.ini"});
}

bool Writable(const std::string&) {
    return true;
}
bool ReadOnly(const std::string&) {
    return false;
}

CPathEnvironment Env(std::string exe, std::string appData, std::string home, std::string music,
                     bool (*writable)(const std::string&) = ReadOnly) {
    CPathEnvironment env;
    env.m_strExePath = std::move(exe);
    env.m_strAppData = std::move(appData);
    env.m_strHome = std::move(home);
    env.m_strMusic = std::move(music);
    env.m_pfnIsWritableFolder = writable;
    return env;
}

TEST(SettingsLocation, BesideAWritableExecutableElseApplicationData) {
    const struct {
        const char* what;
        CPathEnvironment env;
        const char* path;
        const char* fallback;
    } cases[] = {
        {"portable copy", Env("D:\\qh\\quaverhound.exe", "C:\\U\\AppData", "", "", Writable),
         "D:\\qh\\quaverhound.ini", ""},
        {"in a drive's root", Env("E:\\quaverhound.exe", "C:\\A", "", "", Writable),
         "E:\\quaverhound.ini", ""},
        {"forward slashes", Env("D:/qh/quaverhound.exe", "C:\\A", "", "", Writable),
         "D:/qh\\quaverhound.ini", ""},
        {"read-only folder", Env("C:\\Program Files\\qh\\quaverhound.exe", "C:\\U\\AppData", "", ""),
         "C:\\U\\AppData\\quaverhound\\quaverhound.ini", "C:\\Program Files\\qh\\quaverhound.ini"},
        {"no application data", Env("C:\\P\\quaverhound.exe", "", "", ""), "",
         "C:\\P\\quaverhound.ini"},
        {"nothing known", Env("", "", "", ""), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsFilePath(c.env), c.path) << c.what;
        EXPECT_EQ(SettingsFallbackPath(c.env), c.fallback) << c.what;
    }
}

TEST(SettingsLocation, TheRunningProgramsFolders) {
    const CPathEnvironment env = CurrentPathEnvironment();
    ASSERT_GT(env.m_strExePath.size(), 4u);
    EXPECT_EQ(env.m_strExePath.substr(env.m_strExePath.size() - 4), ".exe");
    EXPECT_FALSE(env.m_strAppData.empty());
    EXPECT_FALSE(env.m_strHome.empty());
    // The build folder is writable, so the settings go beside the test program.
    const std::string path = SettingsFilePath(env);
    EXPECT_EQ(path.substr(0, path.rfind('\\')), env.m_strExePath.substr(0, env.m_strExePath.rfind('\\')));
    EXPECT_EQ(SettingsFallbackPath(env), "");
}

TEST_F(ProfileStore, DefaultRecordingGoesToTheMusicFolderElseTheProfile) {
    MakeFolder(m_folder / "Music");
    const std::string music = m_folder / "Music";
    EXPECT_EQ(DefaultRecordingPath(Env("", "", "C:\\Users\\u", music)), music + "\\Song001.wav");
    // A Music folder that does not exist is not used.
    EXPECT_EQ(DefaultRecordingPath(Env("", "", "C:\\Users\\u", m_folder / "gone")),
              "C:\\Users\\u\\Song001.wav");
    EXPECT_EQ(DefaultRecordingPath(Env("", "", "", "")), "Song001.wav");
    // Always short enough for the recorder's path.
    EXPECT_EQ(DefaultRecordingPath(Env("", "", "C:\\" + std::string(1020, 'x'), "")), "Song001.wav");
}

}  // namespace
