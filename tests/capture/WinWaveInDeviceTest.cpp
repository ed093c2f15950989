// The Windows wave-in device against the system's own wave API (under Wine: its PulseAudio
// driver talking to the test run's server). A tone played into the default output is recorded
// back from that output's monitor into a sink that keeps what it is handed.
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

#include "capture/FrameRing.h"
#include "capture/WinWaveInDevice.h"
#include "tests/capture/WinTone.h"
#include "tests/support/TestServices.h"

namespace {

constexpr unsigned kRate = 44100;

// The capture device whose name holds part, or -1.
int FindDevice(const char* part) {
    for (unsigned i = 0; i < qh::CWinWaveInDevice::Count(); ++i) {
        std::string name;
        if (qh::CWinWaveInDevice::Name(i, &name) && name.find(part) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

// Keeps what the device hands it in a ring, and counts the calls.
class CRingSink : public qh::CWinWaveInDevice::ISink {
public:
    explicit CRingSink(qh::CFrameRing& ring) : m_ring(ring) {}
    void Captured(const void* data, std::size_t frames) override {
        const std::size_t written = m_ring.Write(data, frames);
        recorded += frames;
        dropped += frames - written;
        ++arrived;
    }
    void Failed() override { ++lost; }

    std::atomic<std::uint64_t> recorded{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<int> arrived{0};
    std::atomic<int> lost{0};

private:
    qh::CFrameRing& m_ring;
};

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
        std::string name;
        ASSERT_TRUE(qh::CWinWaveInDevice::Name(i, &name)) << i;
        EXPECT_GT(name.size(), 0u) << i;
    }
    std::string name;
    EXPECT_FALSE(qh::CWinWaveInDevice::Name(qh::CWinWaveInDevice::Count(), &name));
    // What makes no buffer is refused before the system is asked.
    qh::CFrameRing ring(kRate, 4);
    CRingSink sink(ring);
    qh::CWinWaveInDevice device(sink);
    EXPECT_NE(device.Open(0, kRate, 0, 2, 4410, 4), 0u);
    EXPECT_NE(device.Open(0, kRate, 16, 2, 0, 4), 0u);
    EXPECT_NE(device.Open(0, kRate, 16, 2, 4410, 0), 0u);
}

// Buffers of a whole second, stopped half a second after the first came back: the part-filled
// last buffer that the stop hands back brings only the frames it recorded, so the sink holds
// exactly what was recorded, not a whole number of buffers, and nothing comes after Stop; and
// what it holds is the tone, at its level.
TEST(WinWaveInDevice, RecordsTheToneAndOnlyTheRecordedPartOfTheLastBuffer) {
    QH_REQUIRE_WAVE_IN();
    const int monitor = FindDevice("Monitor");
    ASSERT_GE(monitor, 0) << "no monitor of the test run's output";
    TonePlayer tone(8.0);
    ASSERT_TRUE(tone.Ok());

    qh::CFrameRing ring(4 * kRate, 4);
    CRingSink sink(ring);
    qh::CWinWaveInDevice device(sink);
    ASSERT_EQ(device.Open(static_cast<unsigned>(monitor), kRate, 16, 2, kRate, 3), 0u);
    ASSERT_EQ(device.Start(), 0u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sink.recorded.load() < kRate && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(sink.recorded.load(), kRate) << "the first buffer never came back";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    device.Stop();

    const std::uint64_t recorded = sink.recorded.load();
    EXPECT_EQ(sink.dropped.load(), 0u);
    EXPECT_EQ(ring.Available(), recorded);
    EXPECT_GT(recorded, kRate + kRate / 4) << "more than the first whole buffer";
    EXPECT_NE(recorded % kRate, 0u) << "the last buffer came back whole: " << recorded;
    EXPECT_LT(recorded, 2 * kRate + kRate / 2);
    EXPECT_GE(sink.arrived.load(), 2);
    EXPECT_EQ(sink.lost.load(), 0);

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

    // Started again, it records on; what Stop returned with is all there is, even once the
    // device's thread has ended.
    ASSERT_EQ(device.Start(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    device.Stop();
    const std::uint64_t again = sink.recorded.load();
    EXPECT_GT(again, recorded);
    device.Close();
    EXPECT_EQ(sink.recorded.load(), again);
}

}  // namespace
