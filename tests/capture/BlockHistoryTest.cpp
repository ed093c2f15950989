#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "capture/BlockHistory.h"

using qh::CBlockHistory;

namespace {

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kBlockNs = 2048LL * 1000000000 / 44100;  // 46.44 ms
constexpr std::int64_t kStart = 1000 * kMs;

struct Shown {
    int nDue;
    int block;  // the marker of the block copied out
    float peak[2];
};

class BlockHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(history.Resize(2048, 2, 44100));
        in.assign(4096, 0.0f);
        out.assign(4096, -1.0f);
    }
    // Block k is k in every sample, so the copy shows which block came out.
    void Publish(std::int64_t t, int k, float left, float right) {
        std::fill(in.begin(), in.end(), static_cast<float>(k));
        const float peak[2] = {left, right};
        history.PublishAt(t, in.data(), 2048, peak);
    }
    Shown Take(std::int64_t t) {
        Shown s{0, -1, {-1.0f, -1.0f}};
        s.nDue = history.TakeAt(t, out.data(), 4096, s.peak);
        if (s.nDue > 0) {
            s.block = static_cast<int>(out[0]);
            EXPECT_EQ(out[4095], out[0]) << "the whole block is copied";
        }
        return s;
    }

    CBlockHistory history;
    std::vector<float> in, out;
};

// Blocks arrive at the given times, one display pass every 50 ms from the first arrival. Every
// pass must show the newest of the blocks that came due and give the largest of their peaks;
// the result says when each block first reached the display and how many passes showed no new
// block once blocks were flowing.
struct Playback {
    std::vector<std::int64_t> shownAt;  // per block
    int stillFrames = 0;
    int maxPerFrame = 0;
};

class BlockHistoryRun : public BlockHistoryTest {
protected:
    Playback Play(const std::vector<std::int64_t>& arrivals, std::int64_t until) {
        Playback r;
        r.shownAt.assign(arrivals.size(), -1);
        std::size_t published = 0, consumed = 0;
        const auto peakOf = [](std::size_t k, int ch) {
            return static_cast<float>((k * (ch == 0 ? 7 : 5)) % 11) / 10.0f;
        };
        for (std::int64_t t = arrivals.front(); t <= until; t += 50 * kMs) {
            while (published < arrivals.size() && arrivals[published] <= t) {
                Publish(arrivals[published], static_cast<int>(published), peakOf(published, 0),
                        peakOf(published, 1));
                ++published;
            }
            const Shown s = Take(t);
            if (s.nDue == 0) {
                if (consumed > 0 && published < arrivals.size())
                    ++r.stillFrames;
                continue;
            }
            r.maxPerFrame = std::max(r.maxPerFrame, s.nDue);
            float expect[2] = {CBlockHistory::kNoPeak, CBlockHistory::kNoPeak};
            for (int i = 0; i < s.nDue; ++i, ++consumed) {
                r.shownAt[consumed] = t;
                for (int ch = 0; ch < 2; ++ch)
                    expect[ch] = std::max(expect[ch], peakOf(consumed, ch));
            }
            EXPECT_EQ(s.block, static_cast<int>(consumed) - 1) << "at " << t / kMs << " ms";
            EXPECT_EQ(s.peak[0], expect[0]) << "at " << t / kMs << " ms";
            EXPECT_EQ(s.peak[1], expect[1]) << "at " << t / kMs << " ms";
        }
        return r;
    }
    // Bursts of four back to back, one every nPeriodNs.
    static std::vector<std::int64_t> Bursts(std::int64_t nPeriodNs, int nBursts) {
        std::vector<std::int64_t> a;
        for (int b = 0; b < nBursts; ++b)
            a.insert(a.end(), 4, kStart + b * nPeriodNs);
        return a;
    }
};

TEST_F(BlockHistoryRun, EvenlyArrivingBlocksAreShownAtOnce) {
    // At the device's pace, and later than it (a slow or jittery clock).
    for (const std::int64_t period : {kBlockNs, 50 * kMs, 73 * kMs}) {
        SetUp();
        for (int k = 0; k < 20; ++k) {
            const std::int64_t t = kStart + k * period;
            Publish(t, k, 0.5f, 0.25f);
            const Shown s = Take(t);
            ASSERT_EQ(s.nDue, 1) << period << " block " << k;
            EXPECT_EQ(s.block, k);
            EXPECT_EQ(Take(t).nDue, 0) << "each block is shown once";
        }
    }
}

TEST_F(BlockHistoryRun, ABurstOfFourIsShownOneBlockPerFrame) {
    Publish(kStart, 0, 0.1f, 0.1f);
    Publish(kStart, 1, 0.2f, 0.1f);
    Publish(kStart, 2, 0.3f, 0.1f);
    Publish(kStart, 3, 0.4f, 0.1f);
    for (int i = 0; i < 4; ++i) {
        const Shown s = Take(kStart + i * 50 * kMs);
        ASSERT_EQ(s.nDue, 1) << i;
        EXPECT_EQ(s.block, i);
        EXPECT_FLOAT_EQ(s.peak[0], 0.1f * (i + 1));
    }

    // Three seconds of bursts at the real rate: blocks come a little faster than frames, so
    // every frame has a new block, now and then two, and none waits longer than a burst.
    SetUp();
    const Playback r = Play(Bursts(4 * kBlockNs, 16), kStart + 3500 * kMs);
    EXPECT_EQ(r.stillFrames, 0);
    EXPECT_LE(r.maxPerFrame, 2);
    const auto a = Bursts(4 * kBlockNs, 16);
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_GE(r.shownAt[k], 0) << k;
        EXPECT_LE(r.shownAt[k] - a[k], 3 * kBlockNs + 50 * kMs) << k;
    }
}

TEST_F(BlockHistoryRun, TheCapBoundsTheDelayWhenBlocksComeFasterThanRealTime) {
    // A device clock 5 % fast: unbounded, each burst would be shown 9 ms later than the last,
    // and after ten seconds more than half a second late.
    const auto a = Bursts(4 * kBlockNs * 95 / 100, 54);
    const Playback r = Play(a, kStart + 11000 * kMs);
    std::int64_t worst = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_GE(r.shownAt[k], 0) << k;
        worst = std::max(worst, r.shownAt[k] - a[k]);
    }
    EXPECT_LE(worst, CBlockHistory::kMaxAheadNs + 50 * kMs);
    EXPECT_GE(worst, CBlockHistory::kMaxAheadNs - 50 * kMs) << "the cap was reached";
}

TEST_F(BlockHistoryTest, SeveralDueInOnePassGiveTheNewestBlockAndTheLargestPeaks) {
    Publish(kStart, 0, 0.9f, 0.1f);
    Publish(kStart, 1, 0.2f, 0.3f);
    Publish(kStart, 2, 0.4f, 0.2f);
    EXPECT_EQ(Take(kStart + 2 * kBlockNs - 1).nDue, 2);
    SetUp();
    Publish(kStart, 0, 0.9f, 0.1f);
    Publish(kStart, 1, 0.2f, 0.3f);
    Publish(kStart, 2, 0.4f, 0.2f);
    Shown s = Take(kStart + 200 * kMs);
    EXPECT_EQ(s.nDue, 3);
    EXPECT_EQ(s.block, 2);
    EXPECT_EQ(s.peak[0], 0.9f);
    EXPECT_EQ(s.peak[1], 0.3f);
    // Nothing new: the caller's block and levels are left alone.
    out[0] = 42.0f;
    float peak[2] = {7.0f, 7.0f};
    EXPECT_EQ(history.TakeAt(kStart + 300 * kMs, out.data(), 4096, peak), 0);
    EXPECT_EQ(out[0], 42.0f);
    EXPECT_EQ(peak[0], 7.0f);

    // A display far behind (or not drawing): the history is full long before it looks, yet
    // the peaks of the blocks it lost come out with the newest one.
    for (int k = 0; k < 20; ++k)
        Publish(kStart + 400 * kMs, k, k == 0 ? 1.5f : 0.01f * k, k == 5 ? 0.8f : 0.0f);
    s = Take(kStart + 1000 * kMs);
    EXPECT_EQ(s.nDue, CBlockHistory::kEntries);
    EXPECT_EQ(s.block, 19);
    EXPECT_EQ(s.peak[0], 1.5f);
    EXPECT_EQ(s.peak[1], 0.8f);
}

// The display copies blocks out on its own thread while the capture thread publishes, as in
// real use; now and then a publish finds the lock taken. Block k carries the marker k, a left
// peak that falls with k and a right one that rises. A block left out is missing from the count
// of the next take, and its peaks come with the next block that gets in, once: every take shows
// as its left peak that of the first block after the one shown before, and as its right peak
// that of the block it shows.
TEST_F(BlockHistoryTest, APublishThatFindsTheLockTakenCarriesItsPeaksOn) {
    const auto left = [](int k) { return 1.0f / static_cast<float>(k + 1); };
    const auto right = [](int k) { return static_cast<float>(k) * 1e-6f; };
    constexpr int kMostBlocks = 2000000;
    constexpr int kEnoughLeftOut = 50;
    std::atomic<int> shown{0};     // the marker of the block the display showed last
    std::atomic<int> leftOut{0};   // publishes the display found missing
    std::atomic<bool> done{false};
    std::atomic<int> looks{0};     // the display's calls so far
    std::thread capture([&] {
        std::vector<float> block(4096);
        int lookAtLastPublish = -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int k = 1; k <= kMostBlocks && leftOut.load() < kEnoughLeftOut &&
                        std::chrono::steady_clock::now() < until;
             ++k) {
            // One publish per look of the display's at most: the history never fills up and
            // folds entries, so only the lock leaves a block out here.
            while (looks.load() == lookAtLastPublish)
                std::this_thread::yield();
            lookAtLastPublish = looks.load();
            std::fill(block.begin(), block.end(), static_cast<float>(k));
            const float peak[2] = {left(k), right(k)};
            history.PublishAt(kStart + k * kBlockNs, block.data(), 2048, peak);
        }
        done = true;
    });
    const std::int64_t kLater = kStart + std::int64_t{kMostBlocks + 10} * kBlockNs;
    int takes = 0;
    for (;;) {
        const bool last = done.load();
        const Shown s = Take(kLater);
        looks.fetch_add(1);
        if (s.nDue == 0) {
            if (last)
                break;
            continue;
        }
        ++takes;
        const int before = shown.load();
        ASSERT_GT(s.block, before);
        ASSERT_LE(s.nDue, s.block - before);
        if (s.nDue < s.block - before)
            leftOut.fetch_add(s.block - before - s.nDue);
        ASSERT_EQ(s.peak[0], left(before + 1)) << "take " << takes << " shows " << s.block;
        ASSERT_EQ(s.peak[1], right(s.block)) << "take " << takes << " shows " << s.block;
        shown = s.block;
    }
    capture.join();
    EXPECT_GT(leftOut.load(), 0) << "no publish found the lock taken in " << takes << " takes";
}

}  // namespace

namespace {

// Sized for the frames the display looks at: a longer block keeps its first frames, and is
// still scheduled by its whole length.
TEST(BlockHistoryShortTest, KeepsTheFirstFramesAndSchedulesByTheWholeBlock) {
    CBlockHistory history;
    ASSERT_TRUE(history.Resize(512, 2, 44100));
    std::vector<float> in(4096);
    for (int i = 0; i < 4096; ++i)
        in[i] = static_cast<float>(i);
    const float peak[2] = {0.5f, 0.25f};
    history.PublishAt(kStart, in.data(), 2048, peak);
    history.PublishAt(kStart, in.data(), 2048, peak);
    std::vector<float> out(4096, -1.0f);
    float shownPeak[2];
    ASSERT_EQ(history.TakeAt(kStart, out.data(), 4096, shownPeak), 1);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(out[i], static_cast<float>(i)) << i;
    EXPECT_EQ(out[1024], -1.0f) << "nothing past the kept frames is written";
    EXPECT_EQ(history.TakeAt(kStart + kBlockNs - 1, out.data(), 4096, shownPeak), 0);
    EXPECT_EQ(history.TakeAt(kStart + kBlockNs, out.data(), 4096, shownPeak), 1)
        << "the second block is due one whole block later";
}

}  // namespace
