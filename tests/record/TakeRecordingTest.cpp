// Hands-free recording through the core: blocks as capture delivers them, the test's clock,
// real files. Each file must be exactly its slice of the captured stream, named as an
// unattended take is (never over a file that is there), with the events in their order.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "record/RecordingFormats.h"
#include "tests/record/TakeRecordingFixture.h"
#include "tests/support/FlacCheck.h"

namespace {

constexpr int kBlock = qh::test::kTakeBlock;
constexpr std::int64_t kRate = qh::test::kTakeRate;

using TakeRecordingTest = qh::test::CTakeRecordingFixture;

// Three bursts with 2 s kept and a 2 s release: the first file begins exactly 2 s before the
// crossing sample (inside a block) and ends 2 s after the last loud one; the second burst
// comes back within the kept seconds after that end, so its file begins exactly where the
// first ended; the third is named past a file that is already there. Stop
// then tells the last take's length.
TEST_F(TakeRecordingTest, TakesOnSoundAreExactSlicesNamedAsLaterParts) {
    qh::takes::STakeSettings takes;
    takes.bStartOnSound = true;
    takes.nReleaseSeconds = 2;
    Init(takes, 2);
    const std::string base = dir / "Song.wav";
    qh::test::WriteFile(dir / "Song-3.wav", "theirs");
    ASSERT_EQ(rec.StartRecording(base.c_str()), qh::CRecordingCore::StartResult::Started);
    EXPECT_TRUE(rec.asked.empty()) << "an armed Record asks nothing";
    const std::int64_t b1 = 5 * kRate + 1001, e1 = b1 + kRate;        // [b1, e1) loud
    const std::int64_t b2 = e1 + 2 * kRate + kRate;                     // 1 s after take 1 ended
    const std::int64_t e2 = b2 + kRate / 2;
    const std::int64_t b3 = e2 + 15 * kRate, e3 = b3 + 3000;
    Blocks(20 * kRate / kBlock, [&](std::int64_t k) {
        return (k >= b1 && k < e1) || (k >= b2 && k < e2);
    });
    EXPECT_TRUE(rec.Armed());
    Blocks(20 * kRate / kBlock, [&](std::int64_t k) { return k >= b3 && k < e3; });
    EXPECT_TRUE(rec.Armed());
    EXPECT_EQ(rec.StopRecording(), e3 + 4 * kRate - b3) << "the last take's length";
    EXPECT_FALSE(qh::test::Exists(dir / "Song-2-2.wav"));

    // Where each burst's first and last loud samples are (the counting signal is quiet for a
    // few frames around each wrap, none of them near these).
    const std::int64_t end1 = e1 + 2 * kRate;
    EXPECT_EQ(File("Song.wav"), Slice(b1 - 2 * kRate, end1));
    EXPECT_EQ(File("Song-2.wav"), Slice(end1, e2 + 2 * kRate));
    EXPECT_EQ(File("Song-4.wav"), Slice(b3 - 2 * kRate, e3 + 2 * kRate));
    EXPECT_EQ(qh::test::ReadFile(dir / "Song-3.wav"), "theirs");
    const std::vector<std::string> want = {
        "armed",
        "start 1 Song.wav",
        "end 1 " + std::to_string(end1 - (b1 - 2 * kRate)),
        "armed",
        "start 2 Song-2.wav",
        "end 2 " + std::to_string(e2 + 2 * kRate - end1),
        "armed",
        "start 3 Song-4.wav",
        "end 3 " + std::to_string(e3 + 2 * kRate - (b3 - 2 * kRate)),
        "armed"};
    EXPECT_EQ(rec.TakeEvents(), want);
    EXPECT_NE(rec.TakeFiles().find("Song-4.wav"), std::string::npos);
}

// "New file every" a minute on a take by hand: the splits fall inside blocks, the parts are
// named as the rollover names later parts, and joined they are the continuous count; the time
// in the name is the take's.
TEST_F(TakeRecordingTest, SplitFilesJoinToTheContinuousRecording) {
    qh::takes::STakeSettings takes;
    takes.nSplitMinutes = 1;
    Init(takes, 0);
    const std::string pattern = dir / "Show %H%M.wav";
    ASSERT_EQ(rec.StartRecording(pattern.c_str()), qh::CRecordingCore::StartResult::Started);
    Blocks(150 * kRate / kBlock, [](std::int64_t) { return true; });
    const std::int64_t frames = rec.StopRecording();
    const std::int64_t total = 150 * kRate / kBlock * kBlock;
    EXPECT_EQ(frames, total - 2 * 60 * kRate);
    std::vector<std::int16_t> joined;
    for (const char* name : {"Show 2000.wav", "Show 2000-2.wav", "Show 2000-3.wav"}) {
        const std::vector<std::int16_t> part = File(name);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(File("Show 2000.wav").size(), static_cast<std::size_t>(2 * 60 * kRate));
    EXPECT_TRUE(joined == stream) << joined.size() << " of " << stream.size();
    EXPECT_EQ(rec.TakeEvents().size(), 3u);  // the first take's start, two new files
}

}  // namespace

namespace {

// The same split with FLAC: every part is a finished stream that decodes alone (its length and
// checksum true), and joined they are the continuous count, sample for sample.
TEST_F(TakeRecordingTest, FlacSplitFilesAreWholeStreamsJoiningToTheRecording) {
    qh::takes::STakeSettings takes;
    takes.nSplitMinutes = 1;
    Init(takes, 0);
    rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatFlac];
    const std::string base = dir / "Show.flac";
    ASSERT_EQ(rec.StartRecording(base.c_str()), qh::CRecordingCore::StartResult::Started);
    Blocks(150 * kRate / kBlock, [](std::int64_t) { return true; });
    rec.StopRecording();
    std::vector<std::int16_t> joined;
    for (const char* name : {"Show.flac", "Show-2.flac", "Show-3.flac"}) {
        qh::test::FlacFacts facts;
        std::string why;
        const bool whole = qh::test::CheckFlac(
            dir / name, qh::test::FlacEnd::Finished,
            [&](const std::int16_t* pcm, std::size_t frames, std::string*) {
                joined.insert(joined.end(), pcm, pcm + 2 * frames);
                return true;
            },
            &facts, &why);
        EXPECT_TRUE(whole) << name << ": " << why;
    }
    EXPECT_TRUE(joined == stream) << joined.size() << " of " << stream.size();
}

}  // namespace
