// The Windows wave-in device against the system's own wave API (under Wine: its PulseAudio
// driver talking to the test run's server). A tone played into the default output is recorded
// back from that output's monitor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/WinWaveInDevice.h"
#include "tests/capture/WinTone.h"
#include "tests/support/TestServices.h"

namespace {

constexpr unsigned kRate = 44100;

// The capture device whose name holds part, or -1.
int FindDevice(const char* part) {
    for (unsigned i = 0; i < qh::CWinWaveInDevice::Count(); ++i) {
        char name[64];
        if (qh::CWinWaveInDevice::Name(i, name, sizeof(name)) && std::strstr(name, part) != nullptr)
            return static_cast<int>(i);
    }
    return -1;
}

#define QH_REQUIRE_WAVE_IN()                                                              \
    do {                                                                                  \
        if (qh::CWinWaveInDevice::Count() == 0) {                                         \
            if (qh::test::ServicesRequired())                                             \
                FAIL() << "the system lists no capture device";                           \
            GTEST_SKIP() << "no capture device (run under scripts/with-test-services)";   \
        }                                                                                 \
    } while (0)

using qh::test::TonePlayer;

TEST(WinWaveInDevice, ListsTheDevicesWithTheirNames) {
    QH_REQUIRE_WAVE_IN();
    for (unsigned i = 0; i < qh::CWinWaveInDevice::Count(); ++i) {
        char name[32];
        ASSERT_TRUE(qh::CWinWaveInDevice::Name(i, name, sizeof(name))) << i;
        EXPECT_GT(std::strlen(name), 0u) << i;
    }
    char name[8];
    EXPECT_FALSE(qh::CWinWaveInDevice::Name(qh::CWinWaveInDevice::Count(), name, sizeof(name)));
    // A format the ring does not hold is refused before the system is asked.
    qh::CFrameRing ring(kRate, 4);
    qh::CWinWaveInDevice device(ring, nullptr, nullptr, nullptr);
    EXPECT_NE(device.Open(0, kRate, 16, 1, 4410, 4), 0u);
}

// Buffers of a whole second, stopped half a second after the first came back: the part-filled
// last buffer that the stop hands back brings only the frames it recorded, so the ring holds
// exactly what was recorded, not a whole number of buffers; and what it holds is the tone, at
// its level.
TEST(WinWaveInDevice, RecordsTheToneAndOnlyTheRecordedPartOfTheLastBuffer) {
    QH_REQUIRE_WAVE_IN();
    const int monitor = FindDevice("Monitor");
    ASSERT_GE(monitor, 0) << "no monitor of the test run's output";
    TonePlayer tone(8.0);
    ASSERT_TRUE(tone.Ok());

    qh::CFrameRing ring(4 * kRate, 4);
    struct Counts {
        std::atomic<int> arrived{0};
        std::atomic<int> lost{0};
    } counts;
    qh::CWinWaveInDevice device(
        ring, [](void* p) { ++static_cast<Counts*>(p)->arrived; },
        [](void* p) { ++static_cast<Counts*>(p)->lost; }, &counts);
    ASSERT_EQ(device.Open(static_cast<unsigned>(monitor), kRate, 16, 2, kRate, 3), 0u);
    ASSERT_EQ(device.Start(), 0u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (device.RecordedFrames() < kRate && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(device.RecordedFrames(), kRate) << "the first buffer never came back";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    device.Stop();

    const std::uint64_t recorded = device.RecordedFrames();
    EXPECT_EQ(device.LostFrames(), 0u);
    EXPECT_EQ(ring.Available(), recorded);
    EXPECT_GT(recorded, kRate + kRate / 4) << "more than the first whole buffer";
    EXPECT_NE(recorded % kRate, 0u) << "the last buffer came back whole: " << recorded;
    EXPECT_LT(recorded, 2 * kRate + kRate / 2);
    EXPECT_GE(counts.arrived.load(), 2);
    EXPECT_EQ(counts.lost.load(), 0);

    std::vector<std::int16_t> pcm(static_cast<std::size_t>(recorded) * 2);
    ASSERT_EQ(ring.Read(pcm.data(), recorded), recorded);
    // The last quarter second: well past the start of the tone in the sink.
    const std::size_t from = pcm.size() / 2 - kRate / 4;
    int peak = 0;
    int crossings = 0;
    for (std::size_t i = from; i < pcm.size() / 2; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(pcm[2 * i])));
        if (i > from && (pcm[2 * (i - 1)] < 0) != (pcm[2 * i] < 0))
            ++crossings;
    }
    EXPECT_NEAR(peak, 16384, 1000);
    EXPECT_NEAR(crossings, 500, 10) << "two crossings a period over a quarter second";

    // Started again, it records on; closed, it is gone.
    ASSERT_EQ(device.Start(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    device.Stop();
    EXPECT_GT(device.RecordedFrames(), recorded);
    device.Close();
}

}  // namespace
