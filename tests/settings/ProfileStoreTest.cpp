// The settings store on every system: what it reads, what it writes and why a write fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "settings/ProfileStore.h"
#include "tests/settings/ProfileStoreFixture.h"

using qh::test::ProfileStore;

using qh::CProfileStore;

namespace {

using qh::test::ReadFile;
using qh::test::WriteFile;
using qh::test::Exists;
using qh::test::MakeFolder;

using namespace std::string_literals;

TEST_F(ProfileStore, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(m_store.GetProfileInt("General", "Device Id", 7), 7);
    EXPECT_EQ(m_store.GetProfileString("General", "File name", "d"), "d");
    EXPECT_FLOAT_EQ(m_store.GetProfileFloat("Calibrate", "Left", 0.25f), 0.25f);
    EXPECT_TRUE(m_store.GetProfileBool("General", "MP3", true));
    EXPECT_FALSE(Exists(m_strIni));  // reading never creates the file

    WriteFile(m_strIni, "[General]\nOther=1\n");
    EXPECT_EQ(m_store.GetProfileInt("General", "Device Id", 7), 7);
    EXPECT_EQ(m_store.GetProfileInt("Calibrate", "Other", 7), 7);
    EXPECT_EQ(m_store.GetProfileInt("general", "OTHER", 7), 1);
}

TEST_F(ProfileStore, PresentKeysReadAsTheirText) {
    WriteFile(m_strIni, "[General]\nA=abc\nB=\nC=-3\nD=0x10\nE=2\n");
    EXPECT_EQ(m_store.GetProfileInt("General", "A", 9), 0);  // garbage is 0, not the default
    EXPECT_EQ(m_store.GetProfileInt("General", "B", 9), 0);
    EXPECT_EQ(m_store.GetProfileInt("General", "C", 9), -3);
    EXPECT_EQ(m_store.GetProfileInt("General", "D", 9), 16);
    EXPECT_EQ(m_store.GetProfileString("General", "B", "d"), "");
    EXPECT_FALSE(m_store.GetProfileBool("General", "A", true));
    EXPECT_TRUE(m_store.GetProfileBool("General", "E", false));  // any non-zero is true
}

TEST_F(ProfileStore, WritesKeepTheRestOfTheFile) {
    WriteFile(m_strIni, "; kept\n[General]\nDevice Id=1\n\n[Mine]\nx = y\n");
    m_store.WriteProfileInt("GENERAL", "device id", 4);
    m_store.WriteProfileBool("General", "MP3", true);
    m_store.WriteProfileInt("New", "k", -2);
    EXPECT_TRUE(m_store.LastWriteStored());
    EXPECT_EQ(ReadFile(m_strIni),
              "; kept\n[General]\nDevice Id=4\nMP3=1\n\n[Mine]\nx = y\n\n[New]\nk=-2\n");
    EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"quaverhound.ini"});  // no temp left
}

TEST_F(ProfileStore, FloatsUseTheCFormatAndAtof) {
    const struct {
        float value;
        const char* text;
        float readBack;
    } cases[] = {
        {0.5f, "0.500000", 0.5f},       {-0.001953f, "-0.001953", -0.001953f},
        {0.0000004f, "0.000000", 0.0f}, {-0.0000004f, "-0.000000", 0.0f},
        {0.0f, "0.000000", 0.0f},       {1234.5f, "1234.500000", 1234.5f},
    };
    for (const auto& c : cases) {
        m_store.WriteProfileFloat("Calibrate", "Left", c.value);
        EXPECT_EQ(ReadFile(m_strIni), "[Calibrate]\nLeft="s + c.text + "\n");
        EXPECT_EQ(m_store.GetProfileFloat("Calibrate", "Left", 9.0f), c.readBack) << c.text;
    }
    const struct {
        const char* text;
        float value;
    } reads[] = {{"abc", 0.0f}, {"", 0.0f},          {"  1.5xyz", 1.5f},    {"-2e-1", -0.2f},
                 {"1,5", 1.0f}, {"1e39", HUGE_VALF}, {"-1e400", -HUGE_VALF}};
    for (const auto& r : reads) {
        WriteFile(m_strIni, "[Calibrate]\nLeft="s + r.text + "\n");
        EXPECT_FLOAT_EQ(m_store.GetProfileFloat("Calibrate", "Left", 9.0f), r.value) << r.text;
    }
    std::remove(m_strIni.c_str());
    EXPECT_FLOAT_EQ(m_store.GetProfileFloat("Calibrate", "Left", 0.125f), 0.125f);
    // The default passes through "%f" as well: what the file could never hold, it never gives.
    EXPECT_EQ(m_store.GetProfileFloat("Calibrate", "Left", 1e-9f), 0.0f);
}

// Files the store cannot trust: every read gives the default, nothing crashes, and a write
// neither fails loudly nor destroys what is there.
TEST_F(ProfileStore, HostileFilesGiveDefaults) {
    const std::string huge =
        "[General]\nDevice Id=5\n" + std::string(CProfileStore::kMaxFileBytes, 'x');
    const struct {
        const char* what;
        std::string text;
    } files[] = {
        {"binary", "\0\x01\x02\xff[General]\0Device Id=5\n\0"s},
        {"over-long line", "[General]\nDevice Id=5" + std::string(100000, '5') + "\n"},
        {"garbage", "]]]===[[[\n=\n[\n[]\n===5\nDevice Id\n"},
        {"too big", huge},
    };
    for (const auto& f : files) {
        WriteFile(m_strIni, f.text);
        EXPECT_EQ(m_store.GetProfileInt("General", "Device Id", 42), 42) << f.what;
        EXPECT_EQ(m_store.GetProfileString("General", "File name", "d"), "d") << f.what;
    }
    // A file too big to read whole is never replaced by a write.
    EXPECT_TRUE(m_store.WriteProfileInt("General", "Device Id", 1));
    EXPECT_FALSE(m_store.LastWriteStored());
    EXPECT_EQ(ReadFile(m_strIni), huge);
}

// Above the old 1 MiB bound: a long hand-written file is still the user's settings.
TEST_F(ProfileStore, LargeFilesAreReadAndUpdated) {
    const std::string comments(3 << 20, ';');
    WriteFile(m_strIni, "\xEF\xBB\xBF[General]\nDevice Id=5\n" + comments + "\n");
    EXPECT_EQ(m_store.GetProfileInt("General", "Device Id", 42), 5);
    m_store.WriteProfileInt("General", "Device Id", 6);
    EXPECT_TRUE(m_store.LastWriteStored()) << m_store.LastWriteError();
    EXPECT_EQ(ReadFile(m_strIni), "\xEF\xBB\xBF[General]\nDevice Id=6\n" + comments + "\n");
}

// The settings beside a portable copy whose folder is read-only: read until the store's own file
// exists, then copied into it by the first write, whole, with the change.
TEST_F(ProfileStore, FallbackIsReadUntilTheOwnFileExists) {
    const std::string beside = m_folder / "beside.ini";
    const std::string own = m_folder / "config/quaverhound/quaverhound.ini";
    WriteFile(beside, "; came with the copy\n[General]\nDevice Id=3\nFile name=/m/a.wav\n");
    CProfileStore store(own);
    store.SetFallbackPath(beside);
    EXPECT_EQ(store.GetProfileInt("General", "Device Id", 42), 3);
    EXPECT_EQ(store.GetProfileString("General", "File name", "d"), "/m/a.wav");
    EXPECT_FALSE(Exists(own));

    store.WriteProfileInt("General", "Device Id", 3);  // unchanged, yet the own file is made
    EXPECT_TRUE(store.LastWriteStored());
    store.WriteProfileInt("General", "MP3", 1);
    EXPECT_EQ(ReadFile(own),
              "; came with the copy\n[General]\nDevice Id=3\nFile name=/m/a.wav\nMP3=1\n");
    EXPECT_EQ(ReadFile(beside),
              "; came with the copy\n[General]\nDevice Id=3\nFile name=/m/a.wav\n");

    // From now on the own file counts, whatever the fallback says.
    WriteFile(beside, "[General]\nDevice Id=9\n");
    EXPECT_EQ(store.GetProfileInt("General", "Device Id", 42), 3);
    EXPECT_EQ(store.GetProfileInt("General", "MP3", 42), 1);

    // A fallback that cannot be read is as if there were none.
    CProfileStore other(m_folder / "other.ini");
    other.SetFallbackPath(m_folder.Path());
    EXPECT_EQ(other.GetProfileInt("General", "Device Id", 42), 42);
    other.WriteProfileInt("General", "Device Id", 1);
    EXPECT_EQ(ReadFile(m_folder / "other.ini"), "[General]\nDevice Id=1\n");
}

// A write that does not reach the disk says why, in words for the user.
TEST_F(ProfileStore, FailedWritesSayWhy) {
    WriteFile(m_folder / "plain", "x");
    MakeFolder(m_folder / "dir.ini");
    const struct {
        std::string path;
        const char* value;
        const char* reason;
    } cases[] = {
        {m_folder / "plain/quaverhound.ini", "1", "Not a directory"},
        {m_folder / "dir.ini", "1", "Is a directory"},
        {"", "1", "no folder for the settings file is known"},
        {m_strIni, "a\nb", "the value of \"k\" cannot be stored on one line"},
    };
    for (const auto& c : cases) {
        CProfileStore store(c.path);
        store.WriteProfileString("G", "k", c.value);
        EXPECT_FALSE(store.LastWriteStored()) << c.path;
        EXPECT_NE(store.LastWriteError().find(c.reason), std::string::npos)
            << c.path << ": " << store.LastWriteError();
    }
    m_store.WriteProfileString("G", "k", "fine");
    EXPECT_TRUE(m_store.LastWriteStored());
    EXPECT_EQ(m_store.LastWriteError(), "");
}

TEST_F(ProfileStore, ValuesThatCannotBeOneLineAreNotStored) {
    m_store.WriteProfileString("General", "File name", "/music/a\nDevice Id=9");
    EXPECT_FALSE(m_store.LastWriteStored());
    EXPECT_FALSE(Exists(m_strIni));
    m_store.WriteProfileString("General", "File name", "  /music/spaced name.wav ");
    EXPECT_EQ(m_store.GetProfileString("General", "File name", ""), "  /music/spaced name.wav ");
}

}  // namespace
