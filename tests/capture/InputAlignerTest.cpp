// Two inputs on different clocks held in step over a simulated hour, run on a virtual clock as
// fast as the machine goes: the first input is a ramp whose every frame must come out once and
// in order, the second a click each second of true time, which must stay where the first input
// puts that second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "capture/InputAligner.h"

namespace {

using qh::CInputAligner;
using qh::TwoInputMode;

constexpr unsigned kRate = 44100;
constexpr std::size_t kBlock = 2048;

// The first input's frame k on both channels, so its mono sum is exactly this value.
std::int16_t Ramp(std::uint64_t k) {
    return static_cast<std::int16_t>(static_cast<int>(k % 16384) - 8192);
}

// The ramp over one period and a fragment more, so any stretch of it is one piece: on both
// channels (the first input), and on the left beside silence (the output between clicks).
constexpr std::size_t kRampPeriod = 16384;
constexpr std::size_t kLongestFragment = 8192;
struct RampTable {
    std::vector<std::int16_t> rampBoth, rampLeft;
};
const RampTable& Ramps() {
    static const RampTable table = [] {
        RampTable t;
        const std::size_t n = kRampPeriod + kLongestFragment;
        t.rampBoth.resize(n * 2);
        t.rampLeft.resize(n * 2);
        for (std::size_t k = 0; k < n; ++k) {
            t.rampBoth[2 * k] = t.rampBoth[2 * k + 1] = t.rampLeft[2 * k] = Ramp(k);
            t.rampLeft[2 * k + 1] = 0;
        }
        return t;
    }();
    return table;
}

struct DriftCase {
    const char* name;       // the case's name in the test list
    double drift1;          // the second clock's error for the first half: 0.001 = 0.1 % fast
    double drift2;          // for the second half
    std::size_t fragment1;  // frames each input delivers at a time
    std::size_t fragment2;
    double phase2;          // where in the first input's fragment the second's arrive (0..1)
    double lateBy = 0.0;    // each arrival is up to this late, at random (a busy machine)
};

// The second input's frames produced by true time t (seconds), and the inverse.
double SecondFramesBy(const DriftCase& c, double t, double half) {
    return kRate * (t + c.drift1 * std::min(t, half) + c.drift2 * std::max(0.0, t - half));
}
double TimeOfSecondFrame(const DriftCase& c, double frames, double half) {
    const double byHalf = kRate * half * (1 + c.drift1);
    if (frames <= byHalf)
        return frames / (kRate * (1 + c.drift1));
    return half + (frames - byHalf) / (kRate * (1 + c.drift2));
}

struct Outcome {
    std::uint64_t frames = 0;
    std::uint64_t rampFaults = 0;
    std::uint64_t firstFault = 0;
    int clicks = 0;
    double firstOffset = 0.0;    // frames, the first click against its true time
    double worstDrift = 0.0;     // frames, the largest change of that offset since
    double lastOffset = 0.0;
};

Outcome RunHour(const DriftCase& c, double seconds) {
    const double half = seconds / 2;
    CInputAligner aligner(kRate, kRate * 2);
    aligner.Restart(TwoInputMode::Split);
    EXPECT_LE(std::max(c.fragment1, c.fragment2), kLongestFragment) << c.name;
    std::vector<std::int16_t> buf2(c.fragment2 * 2), out(kBlock * 2);
    const RampTable& table = Ramps();
    Outcome o;
    std::mt19937 random(29);
    std::uniform_real_distribution<double> late(0.0, c.lateBy);

    std::uint64_t firstSent = 0, secondSent = 0;
    std::uint64_t nextClickSecond = 1;
    auto clickFrame = [&](std::uint64_t m) {
        return static_cast<std::uint64_t>(std::llround(SecondFramesBy(c, double(m), half)));
    };
    std::uint64_t nextClick = clickFrame(nextClickSecond);
    // Peak search on the right channel.
    bool inPulse = false;
    double pulseMax = 0.0;
    std::uint64_t pulseAt = 0, quiet = 0;
    std::uint64_t expectClickSecond = 1;

    // Most blocks hold no click: the ramp on the left, silence on the right, compared as a
    // whole against a table; only a block that differs is looked at frame by frame.
    auto consumeFrame = [&](std::int16_t left, std::int16_t right) {
        if (left != Ramp(o.frames)) {
            if (o.rampFaults++ == 0)
                o.firstFault = o.frames;
        }
        const double v = std::abs(double(right));
        if (v > 3000.0) {
            if (!inPulse || v > pulseMax) {
                pulseMax = v;
                pulseAt = o.frames;
            }
            inPulse = true;
            quiet = 0;
        } else if (inPulse && ++quiet > 200) {
            inPulse = false;
            pulseMax = 0.0;
            const double offset = double(pulseAt) - double(expectClickSecond) * kRate;
            if (o.clicks++ == 0)
                o.firstOffset = offset;
            o.worstDrift = std::max(o.worstDrift, std::abs(offset - o.firstOffset));
            o.lastOffset = offset;
            ++expectClickSecond;
        }
        ++o.frames;
    };
    auto consume = [&](std::size_t n) {
        const std::int16_t* quietRamp = &table.rampLeft[(o.frames % kRampPeriod) * 2];
        if (!inPulse && std::memcmp(out.data(), quietRamp, n * 4) == 0) {
            o.frames += n;
            return;
        }
        for (std::size_t i = 0; i < n; ++i)
            consumeFrame(out[2 * i], out[2 * i + 1]);
    };

    const double period1 = double(c.fragment1) / kRate;
    const std::uint64_t fragments = static_cast<std::uint64_t>(seconds / period1);
    for (std::uint64_t i = 1; i <= fragments; ++i) {
        const double now = i * period1;
        // Whatever the second input completed by now, in its own fragments.
        const double due2 = SecondFramesBy(c, std::max(0.0, now - c.phase2 * period1), half);
        while (double(secondSent + c.fragment2) <= due2) {
            std::fill(buf2.begin(), buf2.end(), std::int16_t{0});
            while (nextClick < secondSent + c.fragment2) {
                const std::size_t f = nextClick - secondSent;
                buf2[2 * f] = buf2[2 * f + 1] = 16000;
                nextClick = clickFrame(++nextClickSecond);
            }
            const double done =
                TimeOfSecondFrame(c, double(secondSent + c.fragment2), half) + c.phase2 * period1;
            aligner.Push(CInputAligner::kSecond, buf2.data(), c.fragment2, done + late(random));
            secondSent += c.fragment2;
        }
        const std::int16_t* ramp = &table.rampBoth[(firstSent % kRampPeriod) * 2];
        aligner.Push(CInputAligner::kFirst, ramp, c.fragment1, now + late(random));
        firstSent += c.fragment1;
        while (aligner.Ready() >= kBlock)
            consume(aligner.Produce(out.data(), kBlock));
    }
    // All of the first input but what is held back for the second.
    EXPECT_LE(firstSent - o.frames, aligner.HeldFrames() + kBlock) << c.name;
    return o;
}

// The row's name in CTest's list, not its bytes.
void PrintTo(const DriftCase& c, std::ostream* os) {
    *os << c.name;
}

// One case per row, so the hours run side by side under CTest.
class DriftTable : public ::testing::TestWithParam<DriftCase> {};

TEST_P(DriftTable, SecondClockOffByATenthOfAPerCentStaysWithinFiveMsForAnHour) {
    const DriftCase& c = GetParam();
    const double hour = 3600.0;
    const double fiveMs = 0.005 * kRate;
    const Outcome o = RunHour(c, hour);
    std::printf("%s: offset moved by at most %.2f ms, %.2f ms at the end\n", c.name,
                o.worstDrift * 1000.0 / kRate, (o.lastOffset - o.firstOffset) * 1000.0 / kRate);
    // Every frame of the first input, once, in order.
    EXPECT_EQ(o.rampFaults, 0u) << c.name << ": first wrong frame " << o.firstFault;
    // A click for every second but the last, which may still wait in the second input.
    EXPECT_GE(o.clicks, int(hour) - 2) << c.name;
    EXPECT_LE(o.worstDrift, fiveMs) << c.name << ": last offset " << o.lastOffset << " first "
                                    << o.firstOffset;
    EXPECT_LE(std::abs(o.lastOffset - o.firstOffset), fiveMs) << c.name;
    // Started together, the two are in step from the first click on.
    EXPECT_LE(std::abs(o.firstOffset), fiveMs) << c.name;
}

const DriftCase kDriftCases[] = {
    {"FastBlocks", 0.001, 0.001, 2048, 2048, 0.0},
    {"SlowBlocks", -0.001, -0.001, 2048, 2048, 0.0},
    {"FastThenSlowServerFragments", 0.001, -0.001, 8192, 8192, 0.5},
    {"SlowThenFastUnequalFragments", -0.001, 0.001, 8192, 4410, 0.3},
    {"SlowArrivalsUpTo10msLate", -0.001, -0.001, 8192, 8192, 0.5, 0.010},
};
INSTANTIATE_TEST_SUITE_P(InputAligner, DriftTable, ::testing::ValuesIn(kDriftCases),
                         [](const ::testing::TestParamInfo<DriftCase>& info) {
                             return std::string(info.param.name);
                         });

// Constant inputs through both modes, and one input gone: what lands in each channel.
TEST(InputAligner, ModesAndALostInputPutEachInputWhereItBelongs) {
    struct Row {
        const char* name;
        TwoInputMode mode;
        bool firstGone, secondGone;
        int left, right;
    };
    // First input: left 12000, right 4000; second: left -20000, right -8000.
    const Row rows[] = {
        {"mixed", TwoInputMode::Mix, false, false, (12000 - 20000) / 2, (4000 - 8000) / 2},
        {"side by side", TwoInputMode::Split, false, false, 8000, -14000},
        {"mixed, second gone", TwoInputMode::Mix, false, true, 6000, 2000},
        {"side by side, second gone", TwoInputMode::Split, false, true, 8000, 0},
        {"mixed, first gone", TwoInputMode::Mix, true, false, -10000, -4000},
        {"side by side, first gone", TwoInputMode::Split, true, false, 0, -14000},
    };
    for (const Row& r : rows) {
        CInputAligner a(kRate, kRate);
        a.Restart(r.mode);
        std::vector<std::int16_t> one(kBlock * 2), two(kBlock * 2), out(kBlock * 2);
        std::size_t last = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            one[2 * i] = 12000, one[2 * i + 1] = 4000;
            two[2 * i] = -20000, two[2 * i + 1] = -8000;
        }
        std::uint64_t produced = 0;
        const int blocks = 16;
        for (int b = 0; b < blocks; ++b) {
            const double now = b * double(kBlock) / kRate;
            if (!r.firstGone || b == 0)
                a.Push(CInputAligner::kFirst, one.data(), kBlock, now);
            if (!r.secondGone || b == 0)
                a.Push(CInputAligner::kSecond, two.data(), kBlock, now);
            if (b == 0) {
                if (r.firstGone)
                    a.SetGone(CInputAligner::kFirst);
                if (r.secondGone)
                    a.SetGone(CInputAligner::kSecond);
            }
            std::size_t n;
            while ((n = a.Produce(out.data(), kBlock)) > 0) {
                produced += n;
                last = n;
            }
        }
        // The time runs on, whichever input set the pace; with both there, the first is held
        // back for the second.
        const bool both = !r.firstGone && !r.secondGone;
        EXPECT_EQ(produced, blocks * kBlock - (both ? a.HeldFrames() : 0)) << r.name;
        ASSERT_GT(last, 0u) << r.name;
        EXPECT_NEAR(out[2 * (last - 1)], r.left, 2) << r.name;
        EXPECT_NEAR(out[2 * (last - 1) + 1], r.right, 2) << r.name;
    }
}

TEST(InputAligner, FullScaleInputsDoNotClipWhenMixed) {
    CInputAligner a(kRate, kRate);
    a.Restart(TwoInputMode::Mix);
    std::vector<std::int16_t> in(kBlock * 2, 32767), out(kBlock * 2);
    std::int16_t peak = 0;
    for (int b = 0; b < 12; ++b) {
        a.Push(CInputAligner::kFirst, in.data(), kBlock, 0.0);
        a.Push(CInputAligner::kSecond, in.data(), kBlock, 0.0);
        const std::size_t n = a.Produce(out.data(), kBlock);
        for (std::size_t i = 0; i < n * 2; ++i)
            peak = std::max(peak, out[i]);
    }
    EXPECT_LE(peak, 32767);
    EXPECT_GE(peak, 32700);  // half of each: the sum, not a clipped one
}

}  // namespace
