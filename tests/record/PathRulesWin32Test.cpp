// The path rules where '\' and '/' both separate folders and "C:" names a drive's folder, and
// the drive whose free space a path's time left is measured on.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "record/DiskSpace.h"
#include "record/PathRules.h"
#include "tests/record/PathCase.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace qh::paths;
using qh::test::SPathCase;

TEST(PathRulesOnWindows, FoldersEndAtEitherSlashOrTheDrive) {
    const SPathCase cases[] = {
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
    for (const SPathCase& c : cases)
        qh::test::ExpectPathRules(c);
}

// The format's extension, a later take and what names a file, on the same folders.
TEST(PathRulesOnWindows, ExtensionsAndTakesStayInTheFileName) {
    // path, (not split here), .mp3, take 2, names a file
    const SPathCase cases[] = {
        {"C:\\my.music\\song", nullptr, nullptr, nullptr,
         "C:\\my.music\\song.mp3", "C:\\my.music\\song-2", 1},
        {"C:\\rec.d\\take.wav", nullptr, nullptr, nullptr,
         "C:\\rec.d\\take.mp3", "C:\\rec.d\\take-2.wav", 1},
        {"C:\\Users\\me\\Music\\", nullptr, nullptr, nullptr,
         "C:\\Users\\me\\Music\\.mp3", "C:\\Users\\me\\Music\\-2", 0},
        {"C:\\rec\\.wav", nullptr, nullptr, nullptr, "C:\\rec\\.mp3", "C:\\rec\\-2.wav", 0},
        {"C:\\rec\\..", nullptr, nullptr, nullptr, "C:\\rec\\..mp3", "C:\\rec\\.-2.", 0},
        {"C:", nullptr, nullptr, nullptr, "C:.mp3", "C:-2", 0},
        {"C:a.b", nullptr, nullptr, nullptr, "C:a.mp3", "C:a-2.b", 1},
    };
    for (const SPathCase& c : cases)
        qh::test::ExpectPathRules(c);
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
