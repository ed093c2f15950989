// Where only '/' separates folders: '\' and ':' are bytes of a name like any other, kept.
#include <gtest/gtest.h>

#include "record/PathRules.h"

namespace {

using namespace qh::paths;

TEST(PathRulesOnPosix, BackslashAndColonArePartOfTheName) {
    const struct {
        const char* path;
        const char* folder;
        const char* stem;
        const char* mp3;
    } cases[] = {
        {"/rec/a\\b.wav", "/rec/", "a\\b", "/rec/a\\b.mp3"},
        {"C:\\my.music\\song", "", "C:\\my", "C:\\my.mp3"},
        {"/rec/C:take", "/rec/", "C:take", "/rec/C:take.mp3"},
        {"C:", "", "C:", "C:.mp3"},
        {"/rec/dir\\", "/rec/", "dir\\", "/rec/dir\\.mp3"},
    };
    for (const auto& c : cases) {
        const Parts p = Split(c.path);
        EXPECT_EQ(p.folder, c.folder) << c.path;
        EXPECT_EQ(p.stem, c.stem) << c.path;
        char out[kPathBytes];
        ASSERT_TRUE(WithExtension(c.path, ".mp3", out));
        EXPECT_STREQ(out, c.mp3);
        EXPECT_TRUE(NamesAFile(c.path)) << c.path;
    }
}

}  // namespace
