// The path rules where '\' and '/' both separate folders and "C:" names a drive's folder, and
// the drive whose free space a path's time left is measured on.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "record/DiskSpace.h"
#include "record/PathRules.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace qh::paths;

TEST(PathRulesOnWindows, FoldersEndAtEitherSlashOrTheDrive) {
    const struct {
        const char* path;
        const char* folder;
        const char* stem;
        const char* ext;
    } cases[] = {
        {"C:\\rec\\take1.wav", "C:\\rec\\", "take1", ".wav"},
        {"C:\\my.music\\song", "C:\\my.music\\", "song", ""},
        {"C:\\Users\\me\\Music\\", "C:\\Users\\me\\Music\\", "", ""},
        {"C:/rec\\a.b/take.wav", "C:/rec\\a.b/", "take", ".wav"},
        {"\\\\server\\share\\t.mp3", "\\\\server\\share\\", "t", ".mp3"},
        {"C:take.wav", "C:", "take", ".wav"},
        {"d:", "d:", "", ""},
        {"take.wav", "", "take", ".wav"},
        {"1:take.wav", "", "1:take", ".wav"},  // no drive letter: an alternate stream's name
    };
    for (const auto& c : cases) {
        const Parts p = Split(c.path);
        EXPECT_EQ(p.folder, c.folder) << c.path;
        EXPECT_EQ(p.stem, c.stem) << c.path;
        EXPECT_EQ(p.ext, c.ext) << c.path;
    }
}

// The format's extension, a later take and what names a file, on the same folders.
TEST(PathRulesOnWindows, ExtensionsAndTakesStayInTheFileName) {
    const struct {
        const char* path;
        const char* mp3;
        const char* take2;
        bool namesAFile;
    } cases[] = {
        {"C:\\my.music\\song", "C:\\my.music\\song.mp3", "C:\\my.music\\song-2", true},
        {"C:\\rec.d\\take.wav", "C:\\rec.d\\take.mp3", "C:\\rec.d\\take-2.wav", true},
        {"C:\\Users\\me\\Music\\", "C:\\Users\\me\\Music\\.mp3", "C:\\Users\\me\\Music\\-2", false},
        {"C:\\rec\\.wav", "C:\\rec\\.mp3", "C:\\rec\\-2.wav", false},
        {"C:\\rec\\..", "C:\\rec\\..mp3", "C:\\rec\\.-2.", false},
        {"C:", "C:.mp3", "C:-2", false},
        {"C:a.b", "C:a.mp3", "C:a-2.b", true},
    };
    for (const auto& c : cases) {
        char out[kPathBytes];
        ASSERT_TRUE(WithExtension(c.path, ".mp3", out)) << c.path;
        EXPECT_STREQ(out, c.mp3);
        ASSERT_TRUE(TakePath(c.path, 2, out)) << c.path;
        EXPECT_STREQ(out, c.take2);
        EXPECT_EQ(NamesAFile(c.path), c.namesAFile) << c.path;
    }
}

std::string Backslashed(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// A file not made yet is measured on its own folder's drive, never on the current one's.
TEST(DiskSpaceOnWindows, MeasuresThePathsOwnDrive) {
    qh::test::CScratchFolder dir;
    std::uint64_t bytes = 0;
    EXPECT_TRUE(qh::diskspace::AvailableBytes(Backslashed(dir.File("not yet.wav")).c_str(), &bytes));
    EXPECT_GT(bytes, 0u);

    const DWORD drives = GetLogicalDrives();
    char unused = 0;
    for (char letter = 'Z'; letter >= 'D' && unused == 0; --letter)
        if ((drives & (1u << (letter - 'A'))) == 0)
            unused = letter;
    ASSERT_NE(unused, 0) << "every drive letter is taken";
    char onNoDrive[32];
    std::snprintf(onNoDrive, sizeof(onNoDrive), "%c:\\take.wav", unused);
    char noFolder[32];
    std::snprintf(noFolder, sizeof(noFolder), "%c:take.wav", unused);
    const std::string inNoFolder = Backslashed(dir.File("no such\\take.wav"));
    for (const char* path : {static_cast<const char*>(onNoDrive), static_cast<const char*>(noFolder),
                             inNoFolder.c_str()}) {
        std::uint64_t untouched = 7;
        EXPECT_FALSE(qh::diskspace::AvailableBytes(path, &untouched)) << path;
        EXPECT_EQ(untouched, 7u) << path;
    }
}

}  // namespace
