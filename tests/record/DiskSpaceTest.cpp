// The time left on the disk: the arithmetic and the words (the figure a recording on a small
// tmpfs gives is in DiskSpacePosixTest.cpp).
#include <gtest/gtest.h>

#include "record/DiskSpace.h"
#include "tests/support/ScratchFolder.h"

namespace {

using qh::diskspace::LeftText;
using qh::diskspace::SecondsLeft;

TEST(DiskSpace, SecondsAndWords) {
    constexpr std::uint64_t kWav = 176400;
    // All in the current take: the bytes at the rate.
    EXPECT_DOUBLE_EQ(SecondsLeft(10 * kWav, kWav, 100 * kWav, 100 * kWav, 44), 10.0);
    // The current take is full: the rest goes into takes of 4 s, each with its 44-byte header
    // (three of them for 10 s).
    EXPECT_DOUBLE_EQ(SecondsLeft(10 * kWav, kWav, 0, 4 * kWav, 44), (10.0 * kWav - 132) / kWav);
    EXPECT_DOUBLE_EQ(SecondsLeft(16000 * 60, 16000, 0, 0, 0), 60.0);  // MP3 at 128 kbit/s
    EXPECT_EQ(SecondsLeft(1000, 0, 0, 0, 0), 0.0);

    const struct {
        double seconds;
        const char* text;
    } cases[] = {{31 * 3600 + 59 * 60, "31 h left"},
                 {10 * 3600, "10 h left"},
                 {2 * 3600 + 14 * 60 + 59.9, "2 h 14 min left"},
                 {3600, "1 h 0 min left"},
                 {45 * 60 + 59, "45 min left"},
                 {600, "10 min left"},
                 {599, "9 min 59 s left"},
                 {9 * 60 + 30.5, "9 min 30 s left"},
                 {60, "1 min 0 s left"},
                 {45.9, "45 s left"},
                 {-3, "0 s left"}};
    for (const auto& c : cases)
        EXPECT_EQ(LeftText(c.seconds), c.text) << c.seconds;
}

// Through each system's own call: a file that is not there yet is measured by its folder, a
// folder that is not there gives no figure.
TEST(DiskSpace, FreeBytesOfTheTargetsFileSystem) {
    qh::test::CScratchFolder dir;
    std::uint64_t ofFolder = 0;
    std::uint64_t ofNewFile = 0;
    ASSERT_TRUE(qh::diskspace::AvailableBytes(dir.Path().c_str(), &ofFolder));
    EXPECT_GT(ofFolder, 0u);
    ASSERT_TRUE(qh::diskspace::AvailableBytes(dir.File("not yet.wav").c_str(), &ofNewFile));
    EXPECT_GT(ofNewFile, 0u);
    std::uint64_t untouched = 7;
    EXPECT_FALSE(qh::diskspace::AvailableBytes(dir.File("no such/take.wav").c_str(), &untouched));
    EXPECT_EQ(untouched, 7u);
}

}  // namespace
