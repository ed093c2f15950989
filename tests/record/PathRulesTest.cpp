// The path rules: split, another extension, later takes, what names a file, what fits.
#include <gtest/gtest.h>

#include <string>

#include "record/PathRules.h"
#include "tests/record/PathCase.h"

namespace {

using namespace qh::paths;
using qh::test::SPathCase;

TEST(PathRules, Split) {
    const SPathCase cases[] = {
        {"/rec/take1.wav", "/rec/", "take1", ".wav"},
        {"/my.music/song", "/my.music/", "song", ""},
        {"a.b.wav", "", "a.b", ".wav"},
        {"/rec.d/", "/rec.d/", "", ""},
        {"", "", "", ""},
        {"/x/.wav", "/x/", "", ".wav"},
    };
    for (const SPathCase& c : cases)
        qh::test::ExpectPathRules(c);
}

TEST(PathRules, WithExtension) {
    const struct {
        const char* path;
        const char* ext;
        const char* result;
    } cases[] = {
        {"/rec/take1", ".wav", "/rec/take1.wav"},
        {"/my.music/song", ".mp3", "/my.music/song.mp3"},
        {"/rec/take.final", ".wav", "/rec/take.wav"},
        {"/rec/a.mp3", ".wav", "/rec/a.wav"},
        {"take", ".mp3", "take.mp3"},
        {"/rec.d/", ".wav", "/rec.d/.wav"},
    };
    for (const auto& c : cases) {
        // In place, as the recorder applies it to its own path.
        char path[kPathBytes];
        std::snprintf(path, sizeof(path), "%s", c.path);
        ASSERT_TRUE(WithExtension(path, c.ext, path));
        EXPECT_STREQ(path, c.result);
    }
    // Never past the buffer: a path that would not fit stays as it was.
    char small[12] = "/r/abcdefg";
    EXPECT_FALSE(WithExtension(small, ".wav", small, sizeof(small)));
    EXPECT_STREQ(small, "/r/abcdefg");
}

TEST(PathRules, TakePaths) {
    const struct {
        const char* base;
        int n;
        const char* path;
    } cases[] = {{"/r/take.wav", 2, "/r/take-2.wav"},
                 {"/r/take.wav", 13, "/r/take-13.wav"},
                 {"/my.music/song", 3, "/my.music/song-3"},
                 {"a.b.wav", 2, "a.b-2.wav"}};
    for (const auto& c : cases) {
        char out[64];
        ASSERT_TRUE(TakePath(c.base, c.n, out, sizeof(out)));
        EXPECT_STREQ(out, c.path);
    }
    char tiny[8];
    EXPECT_FALSE(TakePath("/r/take.wav", 2, tiny, sizeof(tiny)));
}

// Only a path that ends in a name can be recorded to; the rest would make ".wav" files in a
// folder the user did not mean.
TEST(PathRules, NamesAFile) {
    const struct {
        const char* path;
        bool names;
    } cases[] = {{"/rec/take", true},   {"take.wav", true}, {"/a.b/c", true},
                 {".hidden.wav", true}, {"", false},        {"/rec/", false},
                 {"/rec/.wav", false},  {".mp3", false},    {"/rec/.", false},
                 {"/rec/..", false},    {"..", false}};
    for (const auto& c : cases)
        EXPECT_EQ(NamesAFile(c.path), c.names) << '"' << c.path << '"';
}

TEST(PathRules, FitsAndCopy) {
    EXPECT_TRUE(Fits(std::string(1023, 'x')));
    EXPECT_FALSE(Fits(std::string(1024, 'x')));
    char out[8] = "keep";
    EXPECT_FALSE(CopyIfFits("12345678", out, sizeof(out)));
    EXPECT_STREQ(out, "keep");
    EXPECT_TRUE(CopyIfFits("1234567", out, sizeof(out)));
    EXPECT_STREQ(out, "1234567");
}

}  // namespace
