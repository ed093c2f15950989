// Where hands-free takes begin and end, on a stream of known samples fed block by block as
// capture delivers it, with the test's own clock: every cut must fall on the exact sample, and
// the files the cuts make, joined, must be the stream with nothing doubled or left out between
// takes that touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/SimulatedSignals.h"
#include "record/TakePlan.h"
#include "tests/record/TakeTestClock.h"

namespace {

using qh::takes::CTakePlan;
using qh::takes::ECause;
using qh::takes::ECutKind;
using qh::takes::STakeCut;
using qh::takes::STakeSettings;
using qh::test::CTestTakeClock;

constexpr int kRate = 44100;
constexpr std::int64_t kSecond = kRate;

// A stream of frames: silence with loud stretches [from, to), or the counting signal.
struct SStream {
    std::int64_t nFrames = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> loud;
    bool bCounting = false;
    std::vector<std::int16_t> Pcm() const {
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(2 * nFrames), 0);
        if (bCounting) {
            for (std::int64_t k = 0; k < nFrames; ++k)
                for (int ch = 0; ch < 2; ++ch)
                    pcm[2 * k + ch] = static_cast<std::int16_t>(
                        qh::CountingSample(static_cast<std::uint64_t>(k), ch, 16));
        }
        for (const auto& [from, to] : loud)
            for (std::int64_t k = from; k < to; ++k)
                pcm[2 * k + (k % 2)] = static_cast<std::int16_t>(k % 4 < 2 ? 20000 : -20000);
        return pcm;
    }
};

struct SRun {
    std::vector<STakeCut> cuts;
    // The files the cuts make, as [from, to) of the stream.
    std::vector<std::pair<std::int64_t, std::int64_t>> files;
};

// Feeds the stream in blocks of nBlock frames, the clock moving with the sound; before each
// block beforeBlock may move the clock too. Stop at the end when stopAtEnd.
SRun Feed(CTakePlan& plan, const CTakePlan::SConfig& config, const SStream& stream, int nBlock,
          CTestTakeClock& clock, bool stopAtEnd = true,
          const std::function<void(std::int64_t)>& beforeBlock = {}) {
    const std::vector<std::int16_t> pcm = stream.Pcm();
    SRun run;
    STakeCut cut[CTakePlan::kMaxCutsPerBlock];
    int n = plan.Arm(config, 0, 0, clock, cut);
    run.cuts.assign(cut, cut + n);
    for (std::int64_t first = 0; first < stream.nFrames; first += nBlock) {
        if (beforeBlock)
            beforeBlock(first);
        const int frames = static_cast<int>(std::min<std::int64_t>(nBlock, stream.nFrames - first));
        clock.Advance(frames * 1000LL / kRate);
        n = plan.Feed(pcm.data() + 2 * first, frames, first, clock, cut);
        run.cuts.insert(run.cuts.end(), cut, cut + n);
    }
    if (stopAtEnd && plan.Disarm(stream.nFrames, cut) == 1)
        run.cuts.push_back(cut[0]);
    std::int64_t open = -1;
    for (const STakeCut& c : run.cuts) {
        if (c.kind == ECutKind::Start) {
            EXPECT_EQ(open, -1) << "a take started inside another";
            open = c.nFrame;
        } else {
            EXPECT_NE(open, -1) << "a cut outside a take";
            EXPECT_LT(open, c.nFrame) << "an empty file";
            run.files.emplace_back(open, c.nFrame);
            open = c.kind == ECutKind::Split ? c.nFrame : -1;
        }
    }
    EXPECT_EQ(open, -1) << "a take left open";
    return run;
}

CTakePlan::SConfig SoundConfig(int preRecord, int releaseSeconds, int levelDb = -30) {
    STakeSettings s;
    s.bStartOnSound = true;
    s.nLevelDb = levelDb;
    s.nReleaseSeconds = releaseSeconds;
    return CTakePlan::ConfigFor(s, preRecord, kRate);
}

// One burst starting inside a block: the file begins exactly the kept seconds before the
// crossing sample (at least 1 s with nothing kept before Record), holds the burst and ends the
// release after its last loud sample, whatever the block size.
TEST(TakePlanTest, CrossingMidBlockKeepsTheSecondsBeforeIt) {
    struct Case {
        int preRecord;
        int block;
        std::int64_t keep;
    } cases[] = {{0, 2048, 1 * kSecond}, {2, 2048, 2 * kSecond}, {30, 2048, 30 * kSecond},
                 {5, 441, 5 * kSecond},  {5, 1, 5 * kSecond},    {0, 2047, 1 * kSecond}};
    for (const Case& c : cases) {
        SCOPED_TRACE("kept " + std::to_string(c.preRecord) + " s, blocks of " +
                     std::to_string(c.block));
        const std::int64_t onset = 40 * kSecond + 1000;  // not on a block's edge
        const std::int64_t last = onset + 3 * kSecond;   // one past the burst's last frame
        SStream stream{last + 20 * kSecond, {{onset, last}}};
        CTestTakeClock clock;
        CTakePlan plan;
        const SRun run = Feed(plan, SoundConfig(c.preRecord, 2), stream, c.block, clock);
        ASSERT_EQ(run.cuts.size(), 2u);
        EXPECT_EQ(run.cuts[0].cause, ECause::Sound);
        EXPECT_EQ(run.cuts[0].nTrigger, onset);
        EXPECT_EQ(run.cuts[0].nFrame, onset - c.keep);
        EXPECT_EQ(run.cuts[1].cause, ECause::Release);
        EXPECT_FALSE(run.cuts[1].bFinal);
        EXPECT_EQ(run.cuts[1].nFrame, last + 2 * kSecond);
        EXPECT_EQ(plan.State(), CTakePlan::EState::Idle);
    }
}

// The level is the magnitude on either channel, just above the threshold; a sample at it does
// not start a take.
TEST(TakePlanTest, LevelIsPassedOnEitherChannel) {
    const int thr = qh::takes::LevelThreshold(-30);
    EXPECT_EQ(thr, 1036);
    for (const int ch : {0, 1})
        for (const int sign : {1, -1}) {
            std::vector<std::int16_t> pcm(2 * 100, 0);
            pcm[2 * 10 + ch] = static_cast<std::int16_t>(sign * thr);
            pcm[2 * 70 + ch] = static_cast<std::int16_t>(sign * (thr + 1));
            EXPECT_EQ(qh::takes::FirstLoudFrame(pcm.data(), 0, 100, thr), 70);
            EXPECT_EQ(qh::takes::LastLoudFrame(pcm.data(), 0, 100, thr), 70);
        }
    std::vector<std::int16_t> full(2, 0);
    full[1] = -32768;
    EXPECT_EQ(qh::takes::FirstLoudFrame(full.data(), 0, 1, qh::takes::LevelThreshold(-1)), 0);
}

// Bursts with gaps: one shorter than the release continues the take across blocks; one that
// comes back within the kept seconds after a take ended starts the next take exactly where the
// last ended; one later keeps its full seconds. Files never overlap.
TEST(TakePlanTest, RetriggersContinueOrStartWhereTheLastEnded) {
    const std::int64_t r = 3 * kSecond;  // release
    const std::int64_t b1 = 10 * kSecond + 77;
    const std::int64_t e1 = b1 + kSecond;
    const std::int64_t b2 = e1 + r - 1;  // within the release: same take
    const std::int64_t e2 = b2 + 500;
    const std::int64_t end1 = e2 + r;      // the first take's end
    const std::int64_t b3 = end1 + kSecond;  // within the 5 s kept: starts at end1
    const std::int64_t e3 = b3 + 3000;
    const std::int64_t end2 = e3 + r;
    const std::int64_t b4 = end2 + 6 * kSecond;  // beyond the kept seconds: its own 5 s
    const std::int64_t e4 = b4 + 10;
    SStream stream{e4 + r + kSecond, {{b1, e1}, {b2, e2}, {b3, e3}, {b4, e4}}};
    for (const int block : {2048, 1000}) {
        SCOPED_TRACE(block);
        CTestTakeClock clock;
        CTakePlan plan;
        const SRun run = Feed(plan, SoundConfig(5, 3), stream, block, clock);
        const std::vector<std::pair<std::int64_t, std::int64_t>> want = {
            {b1 - 5 * kSecond, end1}, {end1, end2}, {b4 - 5 * kSecond, e4 + r}};
        EXPECT_EQ(run.files, want);
    }
}

// A sound that goes on past a take's "Stop after" ends it there and the next take begins with
// the next sample; a take by hand that reaches it is the last.
TEST(TakePlanTest, StopAfterEndsEachTake) {
    STakeSettings s;
    s.bStartOnSound = true;
    s.nReleaseSeconds = 2;
    s.nStopAfterMinutes = 1;
    const CTakePlan::SConfig sound = CTakePlan::ConfigFor(s, 0, kRate);
    const std::int64_t onset = 5 * kSecond + 3;
    SStream loud{onset + 150 * kSecond, {{onset, onset + 150 * kSecond}}};
    CTestTakeClock clock;
    CTakePlan plan;
    SRun run = Feed(plan, sound, loud, 2048, clock);
    const std::int64_t minute = 60 * kSecond;
    std::vector<std::pair<std::int64_t, std::int64_t>> want = {
        {onset - kSecond, onset + minute},
        {onset + minute, onset + 2 * minute},
        {onset + 2 * minute, loud.nFrames}};
    EXPECT_EQ(run.files, want);
    EXPECT_EQ(run.cuts[1].cause, ECause::StopAfter);

    s.bStartOnSound = false;
    SStream quiet{3 * minute, {}};
    run = Feed(plan, CTakePlan::ConfigFor(s, 2, kRate), quiet, 2048, clock);
    ASSERT_EQ(run.cuts.size(), 2u);
    EXPECT_EQ(run.cuts[0].cause, ECause::Hand);
    EXPECT_EQ(run.cuts[1].nFrame, minute);
    EXPECT_TRUE(run.cuts[1].bFinal);
    EXPECT_EQ(plan.State(), CTakePlan::EState::Idle);
}

// "New file every": each split falls inside a block, and the files joined are the stream from
// the take's start, sample for sample (the counting signal shows a frame lost or doubled).
TEST(TakePlanTest, SplitInsideABlockJoinsToTheContinuousStream) {
    STakeSettings s;
    s.nSplitMinutes = 1;
    SStream counting{3 * 60 * kSecond + 12345, {}, true};
    const std::vector<std::int16_t> pcm = counting.Pcm();
    for (const int block : {2048, 4096, 777}) {
        SCOPED_TRACE(block);
        CTestTakeClock clock;
        CTakePlan plan;
        const SRun run = Feed(plan, CTakePlan::ConfigFor(s, 0, kRate), counting, block, clock);
        ASSERT_EQ(run.files.size(), 4u);
        std::vector<std::int16_t> joined;
        for (const auto& [from, to] : run.files) {
            if (&from != &run.files.back().first) {
                EXPECT_EQ(to - from, 60 * kSecond);
            }
            joined.insert(joined.end(), pcm.begin() + 2 * from, pcm.begin() + 2 * to);
        }
        EXPECT_TRUE(joined == pcm);
        EXPECT_NE(run.files[0].second % block, 0);  // the cut was inside a block
    }
}
// A split inside a take on sound keeps its release: the release counts from the last loud
// sample, whichever file it is in.
TEST(TakePlanTest, SplitDuringASoundTake) {
    STakeSettings s;
    s.bStartOnSound = true;
    s.nReleaseSeconds = 10;
    s.nSplitMinutes = 1;
    const std::int64_t onset = 3 * kSecond;
    const std::int64_t last = onset + 65 * kSecond;
    SStream stream{last + 20 * kSecond, {{onset, last}}};
    CTestTakeClock clock;
    CTakePlan plan;
    const SRun run = Feed(plan, CTakePlan::ConfigFor(s, 2, kRate), stream, 2048, clock);
    const std::vector<std::pair<std::int64_t, std::int64_t>> want = {
        {onset - 2 * kSecond, onset + 58 * kSecond}, {onset + 58 * kSecond, last + 10 * kSecond}};
    EXPECT_EQ(run.files, want);
}

// Stop while a take runs ends it where the stop came; while waiting, nothing is cut.
TEST(TakePlanTest, StopEndsATakeInProgressAndDisarms) {
    const std::int64_t onset = 2 * kSecond;
    SStream stream{onset + 3 * kSecond, {{onset, onset + 3 * kSecond}}};
    CTestTakeClock clock;
    CTakePlan plan;
    SRun run = Feed(plan, SoundConfig(0, 5), stream, 2048, clock);
    ASSERT_EQ(run.cuts.size(), 2u);
    EXPECT_EQ(run.cuts[1].cause, ECause::Disarm);
    EXPECT_EQ(run.cuts[1].nFrame, stream.nFrames);
    EXPECT_EQ(plan.State(), CTakePlan::EState::Idle);
    run = Feed(plan, SoundConfig(0, 5), SStream{10 * kSecond, {}}, 2048, clock);
    EXPECT_TRUE(run.cuts.empty());
}

}  // namespace
