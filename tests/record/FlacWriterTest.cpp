#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "record/FlacWriter.h"
#include "tests/support/Files.h"
#include "tests/support/FlacCheck.h"
#include "tests/support/ScratchFolder.h"

namespace {

using qh::CFlacWriter;
using qh::test::CheckFlac;
using qh::test::CScratchFolder;
using qh::test::FlacEnd;
using qh::test::FlacFacts;

constexpr double kPi = 3.14159265358979323846;

// Sound that an encoder cannot shrink to nothing: two tones and a little noise, different in
// each channel, the same for the same frame numbers.
std::int16_t Sample(std::uint64_t frame, int ch) {
    const double t = static_cast<double>(frame) / 44100.0;
    std::uint32_t x =
        static_cast<std::uint32_t>(frame * 2 + static_cast<std::uint64_t>(ch)) * 2654435761u;
    x ^= x >> 15;
    const double noise = static_cast<double>(x % 512) - 256.0;
    const double v = 9000.0 * std::sin(2 * kPi * (ch == 0 ? 440.0 : 660.0) * t) +
                     4000.0 * std::sin(2 * kPi * 3100.0 * t) + noise;
    return static_cast<std::int16_t>(std::lround(v));
}

std::vector<std::int16_t> Frames(std::uint64_t first, int n) {
    std::vector<std::int16_t> pcm(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            pcm[2 * static_cast<std::size_t>(i) + static_cast<std::size_t>(ch)] =
                Sample(first + static_cast<std::uint64_t>(i), ch);
    return pcm;
}

// Hands blocks of the given sizes to w, frames numbered on from *next.
bool WriteBlocks(CFlacWriter& w, const std::vector<int>& sizes, std::uint64_t* next) {
    for (int n : sizes) {
        const std::vector<std::int16_t> pcm = Frames(*next, n);
        if (!w.WriteBlock({pcm.data(), n}))
            return false;
        *next += static_cast<std::uint64_t>(n);
    }
    return true;
}

// A sink that compares every decoded frame with the one written, numbered on from first.
qh::test::FlacSink SameAsWritten(std::uint64_t first) {
    auto at = std::make_shared<std::uint64_t>(first);
    return [at](const std::int16_t* pcm, std::size_t frames, std::string* why) {
        for (std::size_t i = 0; i < frames; ++i, ++*at)
            for (int ch = 0; ch < 2; ++ch)
                if (pcm[2 * i + static_cast<std::size_t>(ch)] != Sample(*at, ch)) {
                    *why = "frame " + std::to_string(*at) + " channel " + std::to_string(ch) +
                           " differs";
                    return false;
                }
        return true;
    };
}

// At the fastest, the default and the smallest level, and in blocks that are not the encoder's
// (with a short last one): the finished file carries its length and an MD5 that match, and
// decodes to exactly the samples written.
TEST(FlacWriter, FinishedFileDecodesToExactlyWhatWasWrittenAtEveryLevel) {
    CScratchFolder dir;
    std::uint64_t sizes[3] = {};
    const int levels[3] = {0, 5, 8};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(levels[i]);
        const std::string path = dir.File("level" + std::to_string(levels[i]) + ".flac");
        CFlacWriter w;
        w.SetLevel(levels[i]);
        ASSERT_TRUE(w.Open(path.c_str()));
        std::uint64_t next = 0;
        ASSERT_TRUE(WriteBlocks(w, std::vector<int>(60, 2048), &next));
        ASSERT_TRUE(WriteBlocks(w, {1000, 1, 2048}, &next));
        EXPECT_EQ(w.FramesWritten(), next);
        ASSERT_TRUE(w.Close()) << w.ErrorText();
        EXPECT_FALSE(w.IsOpen());
        EXPECT_EQ(w.FramesWritten(), next);
        EXPECT_EQ(w.DurableFrames(), next);

        FlacFacts facts;
        std::string why;
        EXPECT_TRUE(CheckFlac(path, FlacEnd::Finished, SameAsWritten(0), &facts, &why)) << why;
        EXPECT_EQ(facts.frames, next);
        sizes[i] = facts.fileBytes;
        // Lossless, and at well under WAV's size even on this busy signal.
        EXPECT_LT(facts.fileBytes, 44 + 4 * next * 3 / 4);
    }
    EXPECT_GT(sizes[0], sizes[1]) << "the level is the one asked for";
    EXPECT_GE(sizes[1], sizes[2]);
    EXPECT_EQ(CFlacWriter::NormaliseLevel(9), CFlacWriter::kDefaultLevel);
    EXPECT_EQ(CFlacWriter::NormaliseLevel(-1), CFlacWriter::kDefaultLevel);
}

// The hands-free takes and splits open file after file on one writer from one thread: each
// file is finished and whole, and together they hold every frame once, in order.
TEST(FlacWriter, OneWriterRecordsFileAfterFileWithoutLosingAFrame) {
    CScratchFolder dir;
    CFlacWriter w;
    std::uint64_t next = 0;
    const std::vector<int> takes[3] = {{2048, 2048, 2048}, {2048}, std::vector<int>(30, 2048)};
    std::uint64_t starts[3] = {};
    for (int i = 0; i < 3; ++i) {
        starts[i] = next;
        ASSERT_TRUE(w.Open(dir.File("take" + std::to_string(i) + ".flac").c_str()));
        EXPECT_EQ(w.FramesWritten(), 0u);
        ASSERT_TRUE(WriteBlocks(w, takes[i], &next));
        ASSERT_TRUE(w.Close()) << w.ErrorText();
        EXPECT_EQ(w.FramesWritten(), next - starts[i]);
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        FlacFacts facts;
        std::string why;
        EXPECT_TRUE(CheckFlac(dir.File("take" + std::to_string(i) + ".flac"), FlacEnd::Finished,
                              SameAsWritten(starts[i]), &facts, &why))
            << why;
        EXPECT_EQ(facts.frames, (i < 2 ? starts[i + 1] : next) - starts[i]);
    }
}

// While the file grows, its header claims no length, the frames on the system decode, and the
// rate the time left is reckoned at is what the file really took: nothing before a second.
TEST(FlacWriter, AGrowingFileDecodesWithoutALengthAndMeasuresItsRate) {
    CScratchFolder dir;
    const std::string path = dir.File("growing.flac");
    CFlacWriter w;
    ASSERT_TRUE(w.Open(path.c_str()));
    std::uint64_t next = 0;
    ASSERT_TRUE(WriteBlocks(w, std::vector<int>(10, 2048), &next));
    EXPECT_EQ(w.BytesPerSecond(), 0.0) << "under a second";
    ASSERT_TRUE(WriteBlocks(w, std::vector<int>(40, 2048), &next));  // a durable point passed
    EXPECT_GT(w.DurableFrames(), 0u);
    EXPECT_LE(w.DurableFrames(), w.FramesWritten());
    const double rate = w.BytesPerSecond();
    EXPECT_GT(rate, 0.2 * 176400);
    EXPECT_LT(rate, 0.75 * 176400);

    FlacFacts facts;
    std::string why;
    ASSERT_TRUE(CheckFlac(path, FlacEnd::MayBeCut, SameAsWritten(0), &facts, &why)) << why;
    EXPECT_EQ(facts.declared, 0u) << "no length while it grows";
    EXPECT_FALSE(facts.md5Set);
    EXPECT_GE(facts.frames, w.DurableFrames());
    // What the file holds of its frames against what the writer says it took per second.
    EXPECT_NEAR(rate, (facts.fileBytes - 8192.0 - 200.0) * 44100.0 / facts.frames, 0.02 * rate);
    ASSERT_TRUE(w.Close());
}

TEST(FlacWriter, APathThatCannotBeCreatedIsRefusedWithItsReason) {
    CScratchFolder dir;
    CFlacWriter w;
    EXPECT_FALSE(w.Open(dir.File("no/such/folder/x.flac").c_str()));
    EXPECT_NE(w.OpenError(), 0);
    EXPECT_FALSE(w.IsOpen());
    const std::int16_t pcm[4] = {};
    EXPECT_FALSE(w.WriteBlock({pcm, 2}));
    EXPECT_FALSE(w.Close());
}

}  // namespace
