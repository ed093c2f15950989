// The start at a clock time against a clock that jumps: set back or forward, a suspend past
// the time, daylight saving, midnight. It must start once, at the local time asked for, and a
// start found passed starts at once and is told apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "record/TakeClock.h"
#include "record/TakePlan.h"
#include "record/TakeTexts.h"
#include "tests/record/TakeTestClock.h"

namespace {

using qh::takes::CClockStart;
using qh::takes::CTakePlan;
using qh::takes::ECause;
using qh::takes::STakeCut;
using qh::test::CTestTakeClock;
using EPoll = CClockStart::EPoll;

constexpr std::int64_t kMinuteMs = 60 * 1000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;

// Polls every second of the test clock for up to nMs, calling jump at each step (it may move
// the clock); returns how often it fired, and the first firing's kind and local time.
struct SFired {
    int nTimes = 0;
    EPoll first = EPoll::Waiting;
    qh::takes::SLocalTime at;
    std::int64_t nAtMs = 0;
};
SFired PollFor(CClockStart& start, CTestTakeClock& clock, std::int64_t nMs,
               const std::function<void(std::int64_t)>& jump = {}) {
    SFired fired;
    for (std::int64_t t = 0; t < nMs; t += 1000) {
        if (jump)
            jump(t);
        clock.Advance(1000);
        const EPoll p = start.Poll(clock);
        if (p == EPoll::Due || p == EPoll::Late) {
            if (fired.nTimes++ == 0) {
                fired.first = p;
                fired.at = clock.LocalAt(clock.NowMs() / 1000);
                fired.nAtMs = clock.NowMs();
            }
            start.Arm(clock, start.Minute());  // as if armed again by a careless caller
            start.Disarm();
        }
    }
    return fired;
}

TEST(TakeClockTest, StartsOnceAtTheLocalTimeWhateverTheClockDoes) {
    struct Case {
        const char* name;
        int armHour, armMinute;  // local time at Record, 2026-03-28
        int startMinute;         // the start time
        std::function<void(CTestTakeClock&, std::int64_t)> jump;
        EPoll want;
        int wantHour, wantMinute;  // the local time it fires at
    };
    const std::int64_t dstSpring = CTestTakeClock::DaysFromCivil(2026, 3, 29) * 86400 + 3600;
    auto springForward = [dstSpring](CTestTakeClock& c) {
        c.m_offsets = {{INT64_MIN, 3600}, {dstSpring, 7200}};  // 02:00 local becomes 03:00
    };
    const Case cases[] = {
        {"ahead today", 20, 50, 21 * 60, nullptr, EPoll::Due, 21, 0},
        {"across midnight", 23, 50, 10, nullptr, EPoll::Due, 0, 10},
        {"just passed: tomorrow", 21, 1, 21 * 60, nullptr, EPoll::Due, 21, 0},
        {"clock set back an hour", 20, 50, 21 * 60,
         [](CTestTakeClock& c, std::int64_t t) { if (t == 5 * kMinuteMs) c.Advance(-kHourMs); },
         EPoll::Due, 21, 0},
        {"clock set back two days", 20, 50, 21 * 60,
         [](CTestTakeClock& c, std::int64_t t) { if (t == kMinuteMs) c.Advance(-48 * kHourMs); },
         EPoll::Due, 21, 0},
        {"clock set forward past it", 20, 50, 21 * 60,
         [](CTestTakeClock& c, std::int64_t t) { if (t == kMinuteMs) c.Advance(2 * kHourMs); },
         EPoll::Late, 22, 51},
        {"suspended past it", 20, 50, 21 * 60,
         [](CTestTakeClock& c, std::int64_t t) { if (t == 9 * kMinuteMs) c.Advance(8 * kHourMs); },
         EPoll::Late, 4, 59},
        {"set back after it fired", 20, 58, 21 * 60,
         [](CTestTakeClock& c, std::int64_t t) { if (t == 5 * kMinuteMs) c.Advance(-kHourMs); },
         EPoll::Due, 21, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestTakeClock clock;
        clock.SetLocal(2026, 3, 28, c.armHour, c.armMinute);
        CClockStart start;
        start.Arm(clock, c.startMinute);
        const SFired fired = PollFor(start, clock, 26 * kHourMs, [&](std::int64_t t) {
            if (c.jump)
                c.jump(clock, t);
        });
        EXPECT_EQ(fired.nTimes, 1);
        EXPECT_EQ(fired.first, c.want);
        EXPECT_EQ(fired.at.nHour, c.wantHour);
        EXPECT_EQ(fired.at.nMinute, c.wantMinute);
    }
    // Daylight saving: a start in the hour the clock skips starts as the clock jumps; one in
    // the hour that comes twice starts the first time, once.
    {
        CTestTakeClock clock;
        springForward(clock);
        clock.SetLocal(2026, 3, 29, 1, 0);
        CClockStart start;
        start.Arm(clock, 2 * 60 + 30);
        EXPECT_EQ(start.MsToGo(clock), kHourMs);
        const SFired fired = PollFor(start, clock, 3 * kHourMs);
        EXPECT_EQ(fired.nTimes, 1);
        EXPECT_EQ(fired.first, EPoll::Due);
        EXPECT_EQ(fired.at.nHour, 3);
        EXPECT_EQ(fired.at.nMinute, 0);
    }
    {
        const std::int64_t back = CTestTakeClock::DaysFromCivil(2026, 10, 25) * 86400 + 3600;
        CTestTakeClock clock;
        clock.m_offsets = {{INT64_MIN, 7200}, {back, 3600}};  // 03:00 local becomes 02:00
        clock.SetLocal(2026, 10, 25, 1, 0);
        CClockStart start;
        start.Arm(clock, 2 * 60 + 30);
        EXPECT_EQ(start.MsToGo(clock), 90 * kMinuteMs);
        const SFired fired = PollFor(start, clock, 4 * kHourMs);
        EXPECT_EQ(fired.nTimes, 1);
        EXPECT_EQ(fired.first, EPoll::Due);
        EXPECT_EQ(fired.nAtMs / 1000, back - 30 * 60);  // 02:30 before the clock went back
    }
}

// In the plan: the take starts with the block the time came in, with a second kept before it,
// and a late one says so; with "Start on sound" the time only arms for sound.
TEST(TakeClockTest, PlanStartsWithinOneBlockOfTheTime) {
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "then on sound" : "clock alone");
        qh::takes::STakeSettings s;
        s.nStartAtMinute = 21 * 60;
        s.bStartOnSound = sound;
        const CTakePlan::SConfig config = CTakePlan::ConfigFor(s, 0, 44100);
        CTestTakeClock clock;
        clock.SetLocal(2026, 1, 3, 20, 59, 50);
        CTakePlan plan;
        STakeCut cut[CTakePlan::kMaxCutsPerBlock];
        ASSERT_EQ(plan.Arm(config, 0, 0, clock, cut), 0);
        EXPECT_EQ(qh::texts::StartsAt(21 * 60, plan.ClockStart().MsToGo(clock)),
                  "Starts at 21:00, in 1 min");
        std::vector<std::int16_t> block(2 * 2048, 0);
        std::vector<STakeCut> cuts;
        std::int64_t dueFrame = -1;
        std::int64_t loudFrame = -1;
        for (std::int64_t first = 0; first < 30 * 44100; first += 2048) {
            clock.Advance(2048 * 1000 / 44100);
            if (dueFrame < 0 && clock.NowMs() >= clock.MomentOf({2026, 1, 3, 21, 0, 0}) * 1000)
                dueFrame = first;
            if (loudFrame < 0 && first >= 20 * 44100) {
                block[2 * 100] = 5000;  // one loud sample, 20 s in
                loudFrame = first + 100;
            }
            const int n = plan.Feed(block.data(), 2048, first, clock, cut);
            cuts.insert(cuts.end(), cut, cut + n);
            block[2 * 100] = 0;
        }
        ASSERT_FALSE(cuts.empty());
        if (!sound) {
            EXPECT_EQ(cuts[0].cause, ECause::Clock);
            EXPECT_EQ(cuts[0].nTrigger, dueFrame);
            EXPECT_EQ(cuts[0].nFrame, dueFrame - 44100);
            EXPECT_EQ(cuts.size(), 1u);
        } else {
            EXPECT_EQ(cuts[0].cause, ECause::Sound);
            EXPECT_EQ(cuts[0].nTrigger, loudFrame);
        }
    }
}

TEST(TakeClockTest, Texts) {
    EXPECT_EQ(qh::texts::StartsAt(21 * 60, (2 * 60 + 14) * kMinuteMs), "Starts at 21:00, in 2 h 14 min");
    EXPECT_EQ(qh::texts::StartsAt(21 * 60, (2 * 60 + 13) * kMinuteMs + 1), "Starts at 21:00, in 2 h 14 min");
    EXPECT_EQ(qh::texts::StartsAt(9 * 60 + 5, 3 * kHourMs), "Starts at 09:05, in 3 h");
    EXPECT_EQ(qh::texts::StartsAt(0, 1), "Starts at 00:00, in 1 min");
    EXPECT_EQ(qh::texts::WaitingForSound(-30), "Waiting for sound above \xE2\x88\x92" "30 dB");
    EXPECT_EQ(qh::texts::StartedLate(21 * 60, 3 * kMinuteMs + 5000),
              "Started at once: 21:00 had passed 3 min ago");
    EXPECT_EQ(qh::texts::RoomFor(14.9 * 3600), "room for 14 h");
    EXPECT_EQ(qh::texts::RoomFor(40 * 60 + 5), "room for 40 min");
    EXPECT_EQ(qh::texts::TakeStatus(3, "/rec/Song001-3.wav"), "Take 3: Song001-3.wav");
}

}  // namespace
