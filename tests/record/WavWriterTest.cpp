#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "record/WavWriter.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/WavCheck.h"

using qh::CWavWriter;

namespace {

using qh::test::Le32;
using qh::test::ReadBytes;
using qh::test::CScratchFolder;

std::vector<std::int16_t> Block(int frames, int base) {
    std::vector<std::int16_t> pcm(2 * frames);
    for (int i = 0; i < 2 * frames; ++i)
        pcm[i] = static_cast<std::int16_t>(base + i);
    return pcm;
}

TEST(WavWriter, HeaderBytesInOrder) {
    CScratchFolder dir;
    CWavWriter w;
    FILE* f = w.CreateWavFile(dir.File("h.wav").c_str());
    ASSERT_NE(f, nullptr);
    // On disk before anything else is written, with the sizes of an empty recording.
    const auto b = ReadBytes(dir.File("h.wav"));
    const unsigned char expected[44] = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W',  'A', 'V',
                                        'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,    1,   0,
                                        2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 0x02, 0,   4,
                                        0,   16,  0,    'd',  'a', 't', 'a',  0,    0,    0,   0};
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(std::vector<unsigned char>(expected, expected + 44), b);
    std::fclose(f);
}

// The header describes the format it was given: channel count, byte rate and block align
// follow the channels instead of assuming stereo.
TEST(WavWriter, HeaderTakesTheChannelCountFromTheFormat) {
    const struct {
        int channels;
        std::uint32_t byteRate;
        unsigned align;
    } cases[] = {{1, 88200, 2}, {2, 176400, 4}, {6, 529200, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        CScratchFolder dir;
        CWavWriter w;
        w.SetFormat(44100, 16, c.channels);
        FILE* f = w.CreateWavFile(dir.File("h.wav").c_str());
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        const auto b = ReadBytes(dir.File("h.wav"));
        ASSERT_EQ(b.size(), 44u);
        EXPECT_EQ(b[22] | b[23] << 8, c.channels);
        EXPECT_EQ(Le32(b, 28), c.byteRate);
        EXPECT_EQ(b[32] | b[33] << 8, static_cast<int>(c.align));
    }
}

TEST(WavWriter, SizesAtCloseAndNoOtherBytes) {
    const struct {
        int blocks;
        std::uint32_t data;
    } cases[] = {{0, 0}, {1, 8192}, {100, 819200}};
    for (const auto& c : cases) {
        CScratchFolder dir;
        CWavWriter w;
        ASSERT_TRUE(w.Open(dir.File("t.wav").c_str()));
        for (int i = 0; i < c.blocks; ++i)
            ASSERT_TRUE(w.WriteBlock(Block(2048, i).data(), 2048));
        ASSERT_TRUE(w.Close());
        const auto b = ReadBytes(dir.File("t.wav"));
        EXPECT_EQ(b.size(), 44u + c.data) << c.blocks << " blocks";
        EXPECT_EQ(Le32(b, 40), c.data);
        EXPECT_EQ(Le32(b, 4), c.data + 36);
        EXPECT_EQ(w.FramesWritten(), c.data / 4u);
    }
}

// While recording, the sizes on disk follow the data about once a second.
TEST(WavWriter, SizesRefreshedWhileWriting) {
    CScratchFolder dir;
    CWavWriter w;
    ASSERT_TRUE(w.Open(dir.File("t.wav").c_str()));
    const auto pcm = Block(2048, 0);
    ASSERT_TRUE(w.WriteBlock(pcm.data(), 2048));
    auto b = ReadBytes(dir.File("t.wav"));
    // At once for the first block: a data size of 0 makes readers guess.
    EXPECT_EQ(b.size(), 44u + 8192);
    EXPECT_EQ(Le32(b, 40), 8192u);
    for (int i = 1; i < 20; ++i)
        ASSERT_TRUE(w.WriteBlock(pcm.data(), 2048));
    b = ReadBytes(dir.File("t.wav"));
    EXPECT_EQ(Le32(b, 40), 8192u);                // not yet: once a second, not once a block
    ASSERT_TRUE(w.WriteBlock(pcm.data(), 2048));  // 40960 frames since the first, 0.93 s
    b = ReadBytes(dir.File("t.wav"));
    EXPECT_EQ(b.size(), 44u + 21 * 8192);
    EXPECT_EQ(Le32(b, 40), 21u * 8192);
    EXPECT_EQ(Le32(b, 4), 21u * 8192 + 36);
    ASSERT_TRUE(w.Close());
}

TEST(WavWriter, CreateInMissingFolderCreatesNothing) {
    CScratchFolder dir;
    CWavWriter w;
    EXPECT_EQ(w.CreateWavFile(dir.File("missing/t.wav").c_str()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    EXPECT_FALSE(w.Open(dir.File("missing/t.wav").c_str()));
    // A device that takes nothing: the header cannot be written, so no recording starts.
    if (const std::string full = qh::test::FullDevicePath(); !full.empty()) {
        EXPECT_EQ(w.CreateWavFile(full.c_str()), nullptr);
    }
}

// Past the data limit the recording goes on in take-2, take-3 ... (an existing name is
// skipped, never overwritten); the files joined hold exactly the blocks, each finished.
TEST(WavWriter, RolloverIntoNewTakes) {
    CScratchFolder dir;
    { std::ofstream(dir.File("take-3.wav")) << "keep me"; }
    CWavWriter w;
    w.SetDataLimit(3 * 8192 + 100);  // three blocks fit, the fourth does not
    ASSERT_TRUE(w.Open(dir.File("take.wav").c_str()));
    std::vector<std::int16_t> all;
    for (int i = 0; i < 8; ++i) {
        const auto pcm = Block(2048, i * 4096);
        all.insert(all.end(), pcm.begin(), pcm.end());
        ASSERT_TRUE(w.WriteBlock(pcm.data(), 2048)) << w.ErrorText();
    }
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(w.FramesWritten(), 8u * 2048);
    EXPECT_EQ(w.Takes(), 4);

    std::vector<std::int16_t> joined;
    const struct {
        const char* name;
        std::uint32_t blocks;
    } files[] = {{"take.wav", 3}, {"take-2.wav", 3}, {"take-4.wav", 2}};
    for (const auto& f : files) {
        const auto b = ReadBytes(dir.File(f.name));
        ASSERT_EQ(b.size(), 44 + f.blocks * 8192) << f.name;
        EXPECT_EQ(Le32(b, 40), f.blocks * 8192) << f.name;
        EXPECT_EQ(Le32(b, 4), f.blocks * 8192 + 36) << f.name;
        const auto s = qh::test::Samples16(b, 44);
        joined.insert(joined.end(), s.begin(), s.end());
    }
    EXPECT_EQ(joined, all);
    EXPECT_EQ(ReadBytes(dir.File("take-3.wav")).size(), 7u);
}

}  // namespace
