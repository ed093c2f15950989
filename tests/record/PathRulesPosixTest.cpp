// Where only '/' separates folders: '\' and ':' are bytes of a name like any other, kept.
#include <gtest/gtest.h>

#include "record/PathRules.h"
#include "tests/record/PathCase.h"

namespace {

using qh::test::SPathCase;

TEST(PathRulesOnPosix, BackslashAndColonArePartOfTheName) {
    // path, folder, stem, (extension not checked), .mp3, (no take), names a file
    const SPathCase cases[] = {
        {"/rec/a\\b.wav", "/rec/", "a\\b", nullptr, "/rec/a\\b.mp3", nullptr, 1},
        {"C:\\my.music\\song", "", "C:\\my", nullptr, "C:\\my.mp3", nullptr, 1},
        {"/rec/C:take", "/rec/", "C:take", nullptr, "/rec/C:take.mp3", nullptr, 1},
        {"C:", "", "C:", nullptr, "C:.mp3", nullptr, 1},
        {"/rec/dir\\", "/rec/", "dir\\", nullptr, "/rec/dir\\.mp3", nullptr, 1},
    };
    for (const SPathCase& c : cases)
        qh::test::ExpectPathRules(c);
}

}  // namespace
