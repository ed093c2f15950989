// The Windows wave-in driver behind our wave-in interface, against the system's own devices
// (under Wine: its PulseAudio driver and the test run's server, a tone played into the null
// sink and recorded from its monitor): the list, what Open refuses, the buffers Stop and Reset
// hand back, and a recording through the capture device checked for length, level and pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/PcmWaveFormat.h"
#include "capture/TwoInputDriver.h"
#include "capture/WaveIn.h"
#include "capture/WinWaveIn.h"
#include "tests/capture/WinServerTool.h"
#include "tests/capture/WinTone.h"
#include "tests/support/TestServices.h"

using qh::CWaveIn;

namespace {

using namespace std::chrono_literals;
using qh::test::TonePlayer;

constexpr unsigned kRate = 44100;
constexpr char kMonitor[] = "Monitor of Null Output";

WAVEFORMATEX Pcm(int bits, int channels) {
    return qh::PcmWaveFormat<WAVEFORMATEX>(kRate, bits, channels);
}

// The list index of the first device whose name holds part, or -1.
int FindDevice(qh::CWinWaveInDriver& driver, const char* part) {
    driver.GetNumDevs();
    const auto devices = driver.Devices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name.find(part) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

#define QH_REQUIRE_WAVE_IN(driver)                                                        \
    do {                                                                                  \
        if ((driver).GetNumDevs() < 2) {                                                  \
            if (qh::test::ServicesRequired())                                             \
                FAIL() << "the system lists no capture device";                           \
            GTEST_SKIP() << "no capture device (run under scripts/with-test-services)";   \
        }                                                                                 \
    } while (0)

// Refused before the system is asked, so no device is needed.
TEST(WinWaveInDriver, RefusesWhatItCannotOpen) {
    qh::CWinWaveInDriver driver;
    WAVEFORMATEX floatTag = Pcm(16, 2);
    floatTag.wFormatTag = 3;
    WAVEFORMATEX badAlign = Pcm(16, 2);
    badAlign.nBlockAlign = 3;
    WAVEFORMATEX noRate = Pcm(16, 2);
    noRate.nSamplesPerSec = 0;
    const WAVEFORMATEX formats[] = {Pcm(12, 2), Pcm(16, 1), Pcm(32, 2), floatTag, badAlign, noRate};
    for (const auto& f : formats) {
        HWAVEIN hwi = reinterpret_cast<HWAVEIN>(1);
        EXPECT_EQ(driver.Open(&hwi, 0, &f, nullptr, 0), WAVERR_BADFORMAT) << f.wBitsPerSample;
        EXPECT_EQ(hwi, nullptr);
    }
    const WAVEFORMATEX good = Pcm(16, 2);
    HWAVEIN hwi = nullptr;
    EXPECT_EQ(driver.Open(&hwi, driver.GetNumDevs(), &good, nullptr, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(driver.Open(nullptr, 0, &good, nullptr, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(driver.Close(nullptr), MMSYSERR_INVALHANDLE);
    WAVEINCAPSA caps;
    EXPECT_EQ(driver.GetDevCaps(driver.GetNumDevs(), &caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(driver.GetDevCaps(0, nullptr), MMSYSERR_INVALPARAM);
    ASSERT_EQ(driver.GetDevCaps(0, &caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Default input");
}

TEST(WinWaveInDriver, ListsTheDefaultInputThenTheSystemsDevices) {
    qh::CWinWaveInDriver driver;
    QH_REQUIRE_WAVE_IN(driver);
    const UINT n = driver.GetNumDevs();
    std::vector<std::string> names;
    for (UINT i = 0; i < n; ++i) {
        WAVEINCAPSA caps;
        ASSERT_EQ(driver.GetDevCaps(i, &caps), MMSYSERR_NOERROR) << i;
        names.emplace_back(caps.szPname);
    }
    EXPECT_EQ(names[0], "Default input");
    EXPECT_NE(std::find(names.begin(), names.end(), "PulseAudio"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), kMonitor), names.end());
}

// What the callback saw of each buffer handed back.
struct CHandBacks {
    std::mutex mutex;
    std::vector<DWORD> bytes;  // dwBytesRecorded, in the order they came
    std::vector<WAVEHDR*> headers;
    std::atomic<int> opens{0}, closes{0}, lost{0};

    static void Proc(HWAVEIN, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR) {
        auto* self = reinterpret_cast<CHandBacks*>(dwInstance);
        if (uMsg == MM_WIM_OPEN)
            ++self->opens;
        else if (uMsg == MM_WIM_CLOSE)
            ++self->closes;
        else if (uMsg == MM_WIM_DEVICELOST)
            ++self->lost;
        else if (uMsg == MM_WIM_DATA) {
            auto* hdr = reinterpret_cast<WAVEHDR*>(dwParam1);
            std::lock_guard<std::mutex> lk(self->mutex);
            self->bytes.push_back(hdr->dwBytesRecorded);
            self->headers.push_back(hdr);
        }
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lk(mutex);
        return bytes.size();
    }
};

// Caller buffers of 0.5 s, stopped a quarter second after the second came back: the buffer
// being filled comes back with only what it recorded, the ones behind it stay queued until
// Reset hands them back empty, and the stream then closes.
TEST(WinWaveInDriver, StopHandsBackThePartFilledBufferAndResetTheRest) {
    qh::CWinWaveInDriver driver;
    QH_REQUIRE_WAVE_IN(driver);
    const int monitor = FindDevice(driver, kMonitor);
    ASSERT_GE(monitor, 0);
    TonePlayer tone(6.0);
    ASSERT_TRUE(tone.Ok());

    CHandBacks backs;
    const WAVEFORMATEX format = Pcm(16, 2);
    HWAVEIN hwi = nullptr;
    ASSERT_EQ(driver.Open(&hwi, static_cast<UINT>(monitor), &format, &CHandBacks::Proc,
                          reinterpret_cast<DWORD_PTR>(&backs)),
              MMSYSERR_NOERROR);
    EXPECT_EQ(backs.opens.load(), 1);
    constexpr DWORD kBytes = kRate / 2 * 4;
    std::vector<std::vector<char>> data(6, std::vector<char>(kBytes));
    std::vector<WAVEHDR> hdrs(6);
    for (std::size_t i = 0; i < hdrs.size(); ++i) {
        hdrs[i].lpData = data[i].data();
        hdrs[i].dwBufferLength = kBytes;
        ASSERT_EQ(PrepareHeader(&hdrs[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(hwi->AddBuffer(&hdrs[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(hwi->Start(), MMSYSERR_NOERROR);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (backs.Count() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(backs.Count(), 2u) << "two buffers did not fill within 5 s";
    std::this_thread::sleep_for(250ms);
    ASSERT_EQ(hwi->Stop(), MMSYSERR_NOERROR);
    // Stop returns once the buffer is on its way back; its callback may still be to come.
    const auto back = std::chrono::steady_clock::now() + 2s;
    while (backs.Count() < 3 && std::chrono::steady_clock::now() < back)
        std::this_thread::sleep_for(5ms);
    {
        std::lock_guard<std::mutex> lk(backs.mutex);
        ASSERT_EQ(backs.bytes.size(), 3u);
        EXPECT_EQ(backs.bytes[0], kBytes);
        EXPECT_EQ(backs.bytes[1], kBytes);
        EXPECT_GT(backs.bytes[2], 0u);
        EXPECT_LT(backs.bytes[2], kBytes) << "the part-filled buffer came back full";
        EXPECT_EQ(backs.bytes[2] % 4, 0u) << "whole frames only";
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(backs.headers[i], &hdrs[i]) << "in the order they were queued";
            EXPECT_TRUE(hdrs[i].dwFlags & WHDR_DONE);
        }
    }
    EXPECT_EQ(driver.Close(hwi), WAVERR_STILLPLAYING);
    ASSERT_EQ(hwi->Reset(), MMSYSERR_NOERROR);
    {
        std::lock_guard<std::mutex> lk(backs.mutex);
        ASSERT_EQ(backs.bytes.size(), hdrs.size());
        for (std::size_t i = 3; i < hdrs.size(); ++i)
            EXPECT_EQ(backs.bytes[i], 0u) << i;
    }
    EXPECT_EQ(hwi->LostFrames(), 0u);
    EXPECT_EQ(backs.lost.load(), 0);
    ASSERT_EQ(driver.Close(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(backs.closes.load(), 1);
}

// The null sink suspended under a running capture: the system simply stops handing buffers
// back, with no error. After the no-data time the stream ends as a lost device: what it held is
// handed back, then the notice, once; it neither starts again nor takes buffers.
TEST(WinWaveInDriver, ASourceThatFallsSilentIsALostDevice) {
    qh::WinDriverOptions options;
    options.noDataTimeoutMs = 1500;
    qh::CWinWaveInDriver driver(options);
    QH_REQUIRE_WAVE_IN(driver);
    const int monitor = FindDevice(driver, kMonitor);
    ASSERT_GE(monitor, 0);
    TonePlayer tone(20.0);
    ASSERT_TRUE(tone.Ok());

    CHandBacks backs;
    const WAVEFORMATEX format = Pcm(16, 2);
    HWAVEIN hwi = nullptr;
    ASSERT_EQ(driver.Open(&hwi, static_cast<UINT>(monitor), &format, &CHandBacks::Proc,
                          reinterpret_cast<DWORD_PTR>(&backs)),
              MMSYSERR_NOERROR);
    constexpr DWORD kBytes = 4096 * 4;
    std::vector<std::vector<char>> data(200, std::vector<char>(kBytes));
    std::vector<WAVEHDR> hdrs(data.size());
    for (std::size_t i = 0; i < hdrs.size(); ++i) {
        hdrs[i].lpData = data[i].data();
        hdrs[i].dwBufferLength = kBytes;
        ASSERT_EQ(PrepareHeader(&hdrs[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(hwi->AddBuffer(&hdrs[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(hwi->Start(), MMSYSERR_NOERROR);
    auto end = std::chrono::steady_clock::now() + 6s;
    while (backs.Count() < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(backs.Count(), 3u);

    struct Resume {
        ~Resume() { EXPECT_EQ(qh::test::RunPactl("suspend-sink rec 0"), 0); }
    } resume;
    ASSERT_EQ(qh::test::RunPactl("suspend-sink rec 1"), 0);
    end = std::chrono::steady_clock::now() + 8s;
    while (backs.lost.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(backs.lost.load(), 1) << "no lost-device notice within 8 s";
    const std::size_t delivered = backs.Count();
    EXPECT_LT(delivered, hdrs.size()) << "the suspended sink went on delivering";
    EXPECT_NE(hwi->Start(), MMSYSERR_NOERROR);
    WAVEHDR late{};
    std::vector<char> lateData(kBytes);
    late.lpData = lateData.data();
    late.dwBufferLength = kBytes;
    PrepareHeader(&late);
    EXPECT_NE(hwi->AddBuffer(&late), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(backs.lost.load(), 1) << "sent once";

    ASSERT_EQ(hwi->Reset(), MMSYSERR_NOERROR);
    ASSERT_EQ(driver.Close(hwi), MMSYSERR_NOERROR);
}

// The first callback held up for 3 s, with a ring of only what the system buffers hold
// (1.5 s): the system goes on recording meanwhile, and what the ring cannot take is counted as
// lost, to the frame, so what was delivered and what was lost together make the time the
// device ran (from the first system buffer's start to the stop), neither less nor more.
TEST(WinWaveInDriver, SoundALateCallbackCouldNotTakeIsCountedAsLost) {
    qh::WinDriverOptions options;
    options.ringSeconds = 0;
    qh::CWinWaveInDriver driver(options);
    QH_REQUIRE_WAVE_IN(driver);
    const int monitor = FindDevice(driver, kMonitor);
    ASSERT_GE(monitor, 0);
    TonePlayer tone(12.0);
    ASSERT_TRUE(tone.Ok());

    using Clock = std::chrono::steady_clock;
    struct CLate {
        std::atomic<std::uint64_t> frames{0};
        std::atomic<int> buffers{0};
        Clock::time_point firstAt;
        static void Proc(HWAVEIN, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR) {
            if (uMsg != MM_WIM_DATA)
                return;
            auto* self = reinterpret_cast<CLate*>(dwInstance);
            self->frames += reinterpret_cast<WAVEHDR*>(dwParam1)->dwBytesRecorded / 4;
            if (self->buffers++ == 0) {
                self->firstAt = Clock::now();
                std::this_thread::sleep_for(3s);  // the stall under test
            }
        }
    } late;
    const WAVEFORMATEX format = Pcm(16, 2);
    HWAVEIN hwi = nullptr;
    ASSERT_EQ(driver.Open(&hwi, static_cast<UINT>(monitor), &format, &CLate::Proc,
                          reinterpret_cast<DWORD_PTR>(&late)),
              MMSYSERR_NOERROR);
    constexpr DWORD kBytes = 2048 * 4;
    std::vector<std::vector<char>> data(400, std::vector<char>(kBytes));
    std::vector<WAVEHDR> hdrs(data.size());
    for (std::size_t i = 0; i < hdrs.size(); ++i) {
        hdrs[i].lpData = data[i].data();
        hdrs[i].dwBufferLength = kBytes;
        ASSERT_EQ(PrepareHeader(&hdrs[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(hwi->AddBuffer(&hdrs[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(hwi->Start(), MMSYSERR_NOERROR);
    const auto end = Clock::now() + 6s;
    while (late.buffers.load() == 0 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(late.buffers.load(), 0) << "no buffer within 6 s";
    // The stall, then time for the delivery to catch up with the ring: the stop drops what
    // the ring still holds.
    const std::uint64_t caughtUp = (3 + 2) * kRate;
    const auto wait = Clock::now() + 8s;
    while (late.frames.load() < caughtUp && Clock::now() < wait)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(late.frames.load(), caughtUp - 2 * kRate) << "delivery never caught up";
    const auto stopAt = Clock::now();
    ASSERT_EQ(hwi->Stop(), MMSYSERR_NOERROR);
    const auto back = Clock::now() + 2s;
    const int before = late.buffers.load();
    while (late.buffers.load() == before && Clock::now() < back)
        std::this_thread::sleep_for(5ms);

    // The first system buffer (4096 frames) had ended when the first callback came.
    const double ran =
        std::chrono::duration<double>(stopAt - late.firstAt).count() + 4096.0 / kRate;
    const double lost = double(hwi->LostFrames()) / kRate;
    const double delivered = double(late.frames.load()) / kRate;
    std::printf("ran %.3f s: delivered %.3f s, lost %.3f s\n", ran, delivered, lost);
    EXPECT_GT(lost, 1.0) << "a 3 s stall against a 1.5 s ring";
    EXPECT_LT(lost, 2.0);
    EXPECT_NEAR(delivered + lost, ran, 0.25) << "delivered " << delivered << " s, lost " << lost;

    ASSERT_EQ(hwi->Reset(), MMSYSERR_NOERROR);
    ASSERT_EQ(driver.Close(hwi), MMSYSERR_NOERROR);
}

// The blocks of a recording through the capture device, as floats.
struct CRecording {
    static constexpr int kFrames = 2048;
    float block[2 * kFrames];
    std::vector<float> samples;  // interleaved stereo
    std::vector<int> blockFrames;
    std::atomic<bool> first{false};
    std::chrono::steady_clock::time_point firstAt;

    CRecording() {
        samples.reserve(2 * 10 * kRate);
        blockFrames.reserve(300);
    }
    static void OnBlock(void* p, int* pFrames) {
        auto* self = static_cast<CRecording*>(p);
        if (self->blockFrames.empty()) {
            self->firstAt = std::chrono::steady_clock::now();
            self->first = true;
        }
        self->blockFrames.push_back(*pFrames);
        if (self->samples.size() + 2 * *pFrames <= self->samples.capacity())
            self->samples.insert(self->samples.end(), self->block, self->block + 2 * *pFrames);
    }
};

// The tone from the null sink's monitor through CWaveIn as the recorder uses it, stopped four
// seconds after the first block came (the server takes a second or more to start a capture
// stream): 2048-frame blocks, the last one part filled where the stop fell; four seconds of
// frames and the few the first block and the system's first buffer held before they came, none
// missing and none made up; half scale on both channels; 1 kHz.
TEST(WinWaveInCapture, RecordsTheToneAtItsLengthLevelAndPitch) {
    qh::CWinWaveInDriver driver;
    QH_REQUIRE_WAVE_IN(driver);
    const int monitor = FindDevice(driver, kMonitor);
    ASSERT_GE(monitor, 0);
    TonePlayer tone(12.0);
    ASSERT_TRUE(tone.Ok());

    auto rec = std::make_unique<CRecording>();
    CWaveIn waveIn(driver);
    waveIn.SetFormat(kRate, 16, rec->block, CRecording::kFrames);
    waveIn.SetCallback(&CRecording::OnBlock, rec.get());
    ASSERT_EQ(waveIn.Open(monitor), 0);
    EXPECT_STREQ(waveIn.OpenDeviceName(), kMonitor);
    ASSERT_EQ(waveIn.Start(), 0);
    const auto end = std::chrono::steady_clock::now() + 6s;
    while (!rec->first && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(rec->first) << "no block within 6 s";
    std::this_thread::sleep_until(rec->firstAt + 4s);
    ASSERT_EQ(waveIn.Stop(), 0);
    EXPECT_EQ(waveIn.GetLostFrames(), 0u);
    waveIn.Close();

    ASSERT_FALSE(rec->blockFrames.empty());
    for (std::size_t i = 0; i + 1 < rec->blockFrames.size(); ++i)
        ASSERT_EQ(rec->blockFrames[i], CRecording::kFrames) << "block " << i;
    EXPECT_GT(rec->blockFrames.back(), 0);
    const double seconds = double(rec->samples.size() / 2) / kRate;
    const double before = (CRecording::kFrames + 4096.0) / kRate;
    EXPECT_GT(seconds, 3.95);
    EXPECT_LT(seconds, 4.0 + before + 0.1);

    // The last second: the tone throughout, well past the start.
    const std::size_t frames = rec->samples.size() / 2;
    ASSERT_GT(frames, kRate);
    for (int ch = 0; ch < 2; ++ch) {
        float peak = 0;
        int crossings = 0;
        for (std::size_t i = frames - kRate; i < frames; ++i) {
            const float v = rec->samples[2 * i + ch];
            peak = std::max(peak, std::fabs(v));
            if (i > frames - kRate && (rec->samples[2 * (i - 1) + ch] < 0) != (v < 0))
                ++crossings;
        }
        EXPECT_NEAR(peak, 0.5f, 0.03f) << "channel " << ch;
        EXPECT_NEAR(crossings, 2000, 20) << "channel " << ch;
    }
}

// "Also record" over the system's wave-in devices: the second input is kept by its device name
// and found again by it, and the two record side by side in step: the monitor of the null sink
// first, the system's default input (the same sink's sound) second, each its tone's mono sum in
// its own channel, half scale, for as long as the take ran; neither is lost.
TEST(WinWaveInCapture, TwoInputsRecordSideBySide) {
    qh::CWinWaveInDriver system;
    QH_REQUIRE_WAVE_IN(system);
    qh::CTwoInputDriver driver(system);
    CWaveIn waveIn(driver);
    const int first = FindDevice(system, kMonitor);
    const int second = FindDevice(system, "PulseAudio");
    ASSERT_GE(first, 1);
    ASSERT_GE(second, 1);
    EXPECT_STREQ(waveIn.GetSecondKey(first), kMonitor);
    EXPECT_EQ(waveIn.FindSecond("PulseAudio"), second);
    driver.SetSecondInput(waveIn.FindSecond(waveIn.GetSecondKey(second)), qh::TwoInputMode::Split);
    ASSERT_EQ(driver.SecondInput(), second);

    TonePlayer tone(12.0);
    ASSERT_TRUE(tone.Ok());
    auto rec = std::make_unique<CRecording>();
    std::atomic<int> lost{-1};
    waveIn.SetFormat(kRate, 16, rec->block, CRecording::kFrames);
    waveIn.SetCallback(&CRecording::OnBlock, rec.get());
    waveIn.SetInputLostCallback(
        [](void* p, int which) { static_cast<std::atomic<int>*>(p)->store(which); }, &lost);
    ASSERT_EQ(waveIn.Open(first), 0);
    ASSERT_EQ(waveIn.Start(), 0);
    const auto end = std::chrono::steady_clock::now() + 6s;
    while (!rec->first && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(rec->first) << "no block within 6 s";
    std::this_thread::sleep_until(rec->firstAt + 4s);
    ASSERT_EQ(waveIn.Stop(), 0);
    EXPECT_EQ(waveIn.GetLostFrames(), 0u);
    waveIn.Close();
    EXPECT_EQ(lost.load(), -1) << "an input was told gone";

    // Four seconds and what the first block and the buffers held, less the quarter second the
    // first input waits for the second.
    const double seconds = double(rec->samples.size() / 2) / kRate;
    EXPECT_GT(seconds, 3.7);
    EXPECT_LT(seconds, 4.0 + (CRecording::kFrames + 4096.0) / kRate + 0.1);
    const std::size_t frames = rec->samples.size() / 2;
    ASSERT_GT(frames, kRate);
    for (int ch = 0; ch < 2; ++ch) {
        float peak = 0;
        for (std::size_t i = frames - kRate / 2; i < frames; ++i)
            peak = std::max(peak, std::fabs(rec->samples[2 * i + ch]));
        EXPECT_NEAR(peak, 0.5f, 0.03f) << "channel " << ch;
    }
}

}  // namespace
