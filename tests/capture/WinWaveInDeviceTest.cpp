// The Windows wave-in device against the system's own wave API (under Wine: its PulseAudio
// driver talking to the test run's server). A tone played into the default output is recorded
// back from that output's monitor.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/WinWaveInDevice.h"
#include "tests/support/TestServices.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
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

// Plays a half-scale 1 kHz stereo tone on the default output for as long as it lives.
class TonePlayer {
public:
    explicit TonePlayer(double seconds) : pcm_(static_cast<std::size_t>(seconds * kRate) * 2) {
        for (std::size_t i = 0; i < pcm_.size() / 2; ++i) {
            const auto v = static_cast<std::int16_t>(16384 * std::sin(2 * kPi * 1000.0 * i / kRate));
            pcm_[2 * i] = pcm_[2 * i + 1] = v;
        }
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WAVE_FORMAT_PCM;
        wfx.nChannels = 2;
        wfx.nSamplesPerSec = kRate;
        wfx.wBitsPerSample = 16;
        wfx.nBlockAlign = 4;
        wfx.nAvgBytesPerSec = kRate * 4;
        ok_ = waveOutOpen(&hwo_, WAVE_MAPPER, &wfx, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
        if (!ok_)
            return;
        hdr_.lpData = reinterpret_cast<char*>(pcm_.data());
        hdr_.dwBufferLength = static_cast<DWORD>(pcm_.size() * 2);
        ok_ = waveOutPrepareHeader(hwo_, &hdr_, sizeof(hdr_)) == MMSYSERR_NOERROR &&
              waveOutWrite(hwo_, &hdr_, sizeof(hdr_)) == MMSYSERR_NOERROR;
    }
    ~TonePlayer() {
        if (hwo_ == nullptr)
            return;
        waveOutReset(hwo_);
        waveOutUnprepareHeader(hwo_, &hdr_, sizeof(hdr_));
        waveOutClose(hwo_);
    }
    bool Ok() const { return ok_; }

private:
    std::vector<std::int16_t> pcm_;
    HWAVEOUT hwo_ = nullptr;
    WAVEHDR hdr_{};
    bool ok_ = false;
};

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
