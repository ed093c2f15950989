// The settings store against what only POSIX systems have: FIFOs and devices where the file
// should be, file modes, symbolic links, file-size limits, inodes and locales built on the fly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/ProfileStore.h"
#include "tests/settings/ProfileStoreFixture.h"

using qh::test::ProfileStore;

using qh::CProfileStore;

namespace {

using qh::test::CScratchFolder;
using qh::test::ReadFile;
using qh::test::WriteFile;
using qh::test::Exists;
using qh::test::MakeFolder;

using namespace std::string_literals;

// A user locale with a decimal comma, built for the test when the machine has none installed.
bool UseDecimalCommaLocale(const CScratchFolder& folder) {
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
            return true;
    }
    WriteFile(folder / "comma.src",
              "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
              "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\ngrouping -1\n"
              "END LC_NUMERIC\n");
    const std::string command = "localedef -c -i '" + (folder / "comma.src") + "' -f UTF-8 '" +
                                (folder / "xx_XX.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1)
        return false;
    setenv("LOCPATH", folder.Path().c_str(), 1);
    const bool ok = std::setlocale(LC_NUMERIC, "xx_XX.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

TEST_F(ProfileStore, FloatTextIgnoresTheUsersLocale) {
    if (!UseDecimalCommaLocale(m_folder))
        GTEST_SKIP() << "no locale with a decimal comma";
    char check[16];
    std::snprintf(check, sizeof(check), "%.1f", 0.5);
    m_store.WriteProfileFloat("Calibrate", "Left", 0.5f);
    const std::string text = ReadFile(m_strIni);
    const float back = m_store.GetProfileFloat("Calibrate", "Left", 9.0f);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_STREQ(check, "0,5");  // the locale really is in force
    EXPECT_EQ(text, "[Calibrate]\nLeft=0.500000\n");
    EXPECT_EQ(back, 0.5f);
}

TEST_F(ProfileStore, WhatIsNoRegularFileGivesDefaults) {
    MakeFolder(m_strIni);  // a folder where the file should be
    EXPECT_EQ(m_store.GetProfileInt("General", "Device Id", 42), 42);
    EXPECT_TRUE(m_store.WriteProfileInt("General", "Device Id", 1));
    EXPECT_FALSE(m_store.LastWriteStored());
    rmdir(m_strIni.c_str());

    ASSERT_EQ(mkfifo(m_strIni.c_str(), 0600), 0);  // a FIFO with no writer must not block
    EXPECT_EQ(m_store.GetProfileInt("General", "Device Id", 42), 42);
    unlink(m_strIni.c_str());

    if (geteuid() != 0) {  // root reads any file whatever its mode
        WriteFile(m_strIni, "[General]\nDevice Id=5\n");
        chmod(m_strIni.c_str(), 0);
        EXPECT_EQ(m_store.GetProfileInt("General", "Device Id", 42), 42);
        EXPECT_TRUE(m_store.WriteProfileInt("General", "Device Id", 1));
        EXPECT_FALSE(m_store.LastWriteStored());  // what cannot be read is not replaced
        chmod(m_strIni.c_str(), 0600);
        EXPECT_EQ(ReadFile(m_strIni), "[General]\nDevice Id=5\n");
        unlink(m_strIni.c_str());
    }

    CProfileStore device("/dev/zero");  // endless
    EXPECT_EQ(device.GetProfileInt("General", "Device Id", 42), 42);
    CProfileStore none("");
    EXPECT_EQ(none.GetProfileInt("General", "Device Id", 42), 42);
    EXPECT_TRUE(none.WriteProfileInt("General", "Device Id", 1));
    EXPECT_FALSE(none.LastWriteStored());
}

TEST_F(ProfileStore, UnwritableFolderIsIgnored) {
    // Even root cannot create files below a regular file or in /proc.
    WriteFile(m_folder / "plain", "x");
    for (const std::string& path :
         {m_folder / "plain/quaverhound.ini", m_folder / "plain/sub/quaverhound.ini",
          "/proc/self/quaverhound.ini"s}) {
        CProfileStore store(path);
        EXPECT_TRUE(store.WriteProfileString("General", "File name", "x")) << path;
        EXPECT_FALSE(store.LastWriteStored()) << path;
        EXPECT_EQ(store.GetProfileString("General", "File name", "d"), "d") << path;
    }
    EXPECT_EQ(ReadFile(m_folder / "plain"), "x");
}

TEST_F(ProfileStore, FailedWriteLeavesTheOldFileWhole) {
    const std::string old = "; mine\n[General]\nDevice Id=1\n";
    WriteFile(m_strIni, old);
    // A file-size limit makes the new file's write fail part-way, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore = {};
    struct sigaction previous;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    m_store.WriteProfileString("General", "File name", std::string(500, 'p').c_str());
    const bool stored = m_store.LastWriteStored();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(stored);
    EXPECT_EQ(ReadFile(m_strIni), old);
    EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"quaverhound.ini"});  // no partial file
    // The next write that fits goes through.
    m_store.WriteProfileString("General", "File name", "short");
    EXPECT_TRUE(m_store.LastWriteStored());
    EXPECT_EQ(ReadFile(m_strIni), old + "File name=short\n");
}

TEST_F(ProfileStore, ReplacementKeepsModeLinkAndCreatesFolders) {
    WriteFile(m_strIni, "[General]\n");
    chmod(m_strIni.c_str(), 0640);
    m_store.WriteProfileInt("General", "Device Id", 2);
    struct stat st;
    ASSERT_EQ(stat(m_strIni.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A settings file kept as a link (dotfile setups) stays a link to the updated file.
    const std::string real = m_folder / "real.ini";
    const std::string link = m_folder / "link.ini";
    WriteFile(real, "[General]\n");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    CProfileStore linked(link);
    linked.WriteProfileInt("General", "Device Id", 3);
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(real), "[General]\nDevice Id=3\n");

    const std::string deep = m_folder / "a/b/quaverhound.ini";
    CProfileStore nested(deep);
    nested.WriteProfileInt("General", "Device Id", 4);
    EXPECT_EQ(ReadFile(deep), "[General]\nDevice Id=4\n");
    ASSERT_EQ(stat((m_folder / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProfileStore, UnchangedValueDoesNotTouchTheFile) {
    m_store.WriteProfileInt("General", "Device Id", 2);
    struct stat before;
    ASSERT_EQ(stat(m_strIni.c_str(), &before), 0);
    m_store.WriteProfileInt("General", "Device Id", 2);
    EXPECT_TRUE(m_store.LastWriteStored());
    struct stat after;
    ASSERT_EQ(stat(m_strIni.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);  // a rewrite would have brought a new inode
}

}  // namespace
