// One row of a table of path rules, for the rules every system shares and for each system's
// own: how the path splits, what it becomes with the MP3 extension and as a second take, and
// whether it names a file. A field left null (or namesAFile at kUnchecked) is not checked.
#pragma once

#include <gtest/gtest.h>

#include "record/PathRules.h"

namespace qh::test {

struct SPathCase {
    static constexpr int kUnchecked = -1;
    const char* path;
    const char* folder = nullptr;
    const char* stem = nullptr;
    const char* ext = nullptr;
    const char* mp3 = nullptr;
    const char* take2 = nullptr;
    int namesAFile = kUnchecked;
};

inline void ExpectPathRules(const SPathCase& c) {
    using namespace qh::paths;
    SCOPED_TRACE(c.path);
    const Parts p = Split(c.path);
    if (c.folder != nullptr) {
        EXPECT_EQ(p.folder, c.folder);
    }
    if (c.stem != nullptr) {
        EXPECT_EQ(p.stem, c.stem);
    }
    if (c.ext != nullptr) {
        EXPECT_EQ(p.ext, c.ext);
    }
    char out[kPathBytes];
    if (c.mp3 != nullptr) {
        ASSERT_TRUE(WithExtension(c.path, ".mp3", out));
        EXPECT_STREQ(out, c.mp3);
    }
    if (c.take2 != nullptr) {
        ASSERT_TRUE(TakePath(c.path, 2, out));
        EXPECT_STREQ(out, c.take2);
    }
    if (c.namesAFile != SPathCase::kUnchecked) {
        EXPECT_EQ(NamesAFile(c.path), c.namesAFile == 1);
    }
}

}  // namespace qh::test
