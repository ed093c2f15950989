#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "capture/WaveIn.h"

using qh::CWaveIn;

namespace {

using qh::CSimulatedStream;
using qh::CSimulatedWaveInDriver;
using qh::SimDeviceConfig;
using qh::SimSignal;

constexpr int kFrames = 2048;

// What the block callback saw, and the device state at that moment.
struct Observer {
    CWaveIn* waveIn = nullptr;
    CSimulatedWaveInDriver* driver = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> queuedAtCallback{-1};
    std::atomic<int> badFramePointer{0};
    std::atomic<int> lost{0};
};

void OnBlock(void* pUser, int* pFrames) {
    auto* o = static_cast<Observer*>(pUser);
    if (pFrames != &o->waveIn->m_nFrames)
        ++o->badFramePointer;
    if (CSimulatedStream* s = o->driver->OpenStream())
        o->queuedAtCallback = s->QueuedBuffers();
    ++o->calls;
}

void OnLost(void* pUser) {
    ++static_cast<Observer*>(pUser)->lost;
}

class WaveInTest : public ::testing::Test {
protected:
    WaveInTest()
        : driver({SimDeviceConfig{}, SimDeviceConfig{}}), waveIn(driver), block(kFrames * 2) {
        driver.Device(0).name = "First simulated input";
        driver.Device(1).name = "Second simulated input";
        observer.waveIn = &waveIn;
        observer.driver = &driver;
    }

    void OpenRecorderFormat(int device = 0) {
        waveIn.SetCallback(OnBlock, &observer);
        waveIn.SetErrorCallback(OnLost, &observer);
        waveIn.SetFormat(44100, 16, block.data(), kFrames);
        ASSERT_EQ(waveIn.Open(device), 0);
    }

    bool WaitForCalls(int n) {
        for (int i = 0; i < 500 && observer.calls < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return observer.calls >= n;
    }

    CSimulatedWaveInDriver driver;
    CWaveIn waveIn;
    std::vector<float> block;
    Observer observer;
};

TEST_F(WaveInTest, InitialValues) {
    EXPECT_EQ(waveIn.m_bOpen, 0);
    EXPECT_EQ(waveIn.m_bCallbackEnabled, 0);
    EXPECT_EQ(waveIn.m_nSampleRate, 44100);
    EXPECT_EQ(waveIn.m_nFrames, 0);
    EXPECT_EQ(waveIn.m_nBitsPerSample, 16);
    EXPECT_EQ(waveIn.m_nChannels, 2);
    EXPECT_TRUE(waveIn.m_guidSubFormat == KSDATAFORMAT_SUBTYPE_PCM);
}

// The format record is byte-packed: its fields are compared as values (unary +), never bound to
// references.
TEST_F(WaveInTest, FormatAcceptance) {
    struct Row {
        int rate, bits, frames;
        int wantRate, wantBits, wantFrames;
    };
    // Each row starts from a fresh object: construction gives 44100 Hz, 16 bits, 0 frames.
    const Row rows[] = {
        {44100, 12, 2048, 44100, 16, 2048},  // width 12 refused
        {32000, 16, 2048, 44100, 16, 2048},  // rate 32000 refused
        {44100, 16, 0, 44100, 16, 0},        // 0 frames keeps the count
        {44100, 16, -5, 44100, 16, 0},      {11025, 8, 512, 11025, 8, 512},
        {22050, 16, 1, 22050, 16, 1},       {48000, 24, 2048, 48000, 24, 2048},
        {96000, 16, 64, 96000, 16, 64},     {192000, 24, 64, 192000, 24, 64},
        {44101, 32, 64, 44100, 16, 64},
    };
    for (const Row& r : rows) {
        CWaveIn w(driver);
        w.SetFormat(r.rate, r.bits, block.data(), r.frames);
        EXPECT_EQ(w.m_nSampleRate, r.wantRate) << r.rate << "/" << r.bits << "/" << r.frames;
        EXPECT_EQ(w.m_nBitsPerSample, r.wantBits) << r.rate << "/" << r.bits << "/" << r.frames;
        EXPECT_EQ(w.m_nFrames, r.wantFrames) << r.rate << "/" << r.bits << "/" << r.frames;
        EXPECT_EQ(w.m_pfOutput, block.data());
        const WAVEFORMATEX& f = w.m_format.Format;
        EXPECT_EQ(+f.nSamplesPerSec, static_cast<DWORD>(r.wantRate));
        EXPECT_EQ(+f.wBitsPerSample, r.wantBits);
        EXPECT_EQ(+f.nBlockAlign, 2 * r.wantBits / 8);
        EXPECT_EQ(+f.nAvgBytesPerSec, static_cast<DWORD>(r.wantRate * 2 * r.wantBits / 8));
        EXPECT_EQ(w.BufferBytes(), r.wantFrames * r.wantBits * 2 / 8);
    }
}

TEST_F(WaveInTest, PlainAndExtensibleFormats) {
    waveIn.SetFormat(44100, 16, block.data(), 2048);
    const WAVEFORMATEX& f = waveIn.m_format.Format;
    EXPECT_EQ(+f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(+f.nChannels, 2);
    EXPECT_EQ(+f.nBlockAlign, 4);
    EXPECT_EQ(+f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(+f.cbSize, 0);
    EXPECT_EQ(waveIn.BufferBytes(), 8192);

    waveIn.SetFormat(48000, 24, block.data(), 2048);
    EXPECT_EQ(+f.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(+f.nChannels, 2);
    EXPECT_EQ(+f.nSamplesPerSec, 48000u);
    EXPECT_EQ(+f.nBlockAlign, 6);
    EXPECT_EQ(+f.nAvgBytesPerSec, 288000u);
    EXPECT_EQ(+f.wBitsPerSample, 24);
    EXPECT_EQ(+f.cbSize, 22);
    EXPECT_EQ(+waveIn.m_format.Samples.wValidBitsPerSample, 0);
    EXPECT_EQ(+waveIn.m_format.dwChannelMask, 3u);
    EXPECT_TRUE(waveIn.m_format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(waveIn.BufferBytes(), 12288);

    // A refused width in a later call gives the plain form of the kept width, not the extension.
    waveIn.SetFormat(48000, 12, block.data(), 2048);
    EXPECT_EQ(+f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(+f.wBitsPerSample, 24);
    EXPECT_EQ(+f.cbSize, 0);
}

TEST_F(WaveInTest, OpenQueuesTwoBuffersOfTheFormatSize) {
    OpenRecorderFormat();
    EXPECT_EQ(waveIn.m_bOpen, 1);
    ASSERT_NE(driver.OpenStream(), nullptr);
    EXPECT_EQ(driver.OpenStream()->QueuedBuffers(), 2);
    for (const WAVEHDR& h : waveIn.m_waveHdr) {
        EXPECT_NE(h.lpData, nullptr);
        EXPECT_EQ(h.dwBufferLength, 8192u);
        EXPECT_TRUE(h.dwFlags & WHDR_PREPARED);
    }
}

TEST_F(WaveInTest, RequeuesBeforeDeliveringAndConvertsEveryBuffer) {
    driver.Device(0).signal = SimSignal::Counting;
    OpenRecorderFormat();
    ASSERT_EQ(waveIn.Start(), 0);
    ASSERT_TRUE(WaitForCalls(5));
    waveIn.Stop();
    // In the callback the buffer just converted was already back in the queue beside the other.
    EXPECT_EQ(observer.queuedAtCallback, 2);
    EXPECT_EQ(observer.badFramePointer, 0);
    waveIn.Close();

    // The block holds the last delivered buffer: frames of the counting signal, in order.
    const std::uint64_t first = (static_cast<std::uint64_t>(observer.calls) - 1) * kFrames;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(block[2 * i], qh::CountingSample(first + i, 0, 16) / 32768.0f) << i;
        ASSERT_EQ(block[2 * i + 1], qh::CountingSample(first + i, 1, 16) / 32768.0f) << i;
    }
}

TEST_F(WaveInTest, CloseStopsDeliveryAndReleasesBuffers) {
    OpenRecorderFormat();
    ASSERT_EQ(waveIn.Start(), 0);
    ASSERT_TRUE(WaitForCalls(3));
    waveIn.Close();  // without Stop: Close itself must get both buffers back first
    EXPECT_EQ(waveIn.m_bOpen, 0);
    EXPECT_EQ(waveIn.m_bCallbackEnabled, 0);
    EXPECT_EQ(driver.OpenStream(), nullptr);
    for (const WAVEHDR& h : waveIn.m_waveHdr)
        EXPECT_EQ(h.lpData, nullptr);
    const int after = observer.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(observer.calls, after);

    waveIn.Close();  // a second Close does nothing
    EXPECT_EQ(waveIn.m_bOpen, 0);
}

TEST_F(WaveInTest, ReopenWithoutSetCallbackCapturesButDoesNotDeliver) {
    OpenRecorderFormat();
    waveIn.Close();
    ASSERT_EQ(waveIn.Open(0), 0);
    ASSERT_EQ(waveIn.Start(), 0);
    // Four fills from two buffers: they went back to the device without any callback.
    ASSERT_TRUE(driver.OpenStream()->WaitForBuffers(4, 5000));
    waveIn.Stop();
    EXPECT_EQ(observer.calls, 0);
    waveIn.Close();
}

TEST_F(WaveInTest, ClosedDeviceRefusesStartAndStop) {
    EXPECT_EQ(waveIn.Start(), 1);
    EXPECT_EQ(waveIn.Stop(), 1);
    EXPECT_EQ(driver.OpenCount(), 0);
}

TEST_F(WaveInTest, OpenOnOpenDeviceClosesTheFirst) {
    OpenRecorderFormat(0);
    ASSERT_EQ(waveIn.Start(), 0);
    CSimulatedStream* first = driver.OpenStream();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(waveIn.Open(1), 0);
    EXPECT_EQ(driver.OpenCount(), 2);
    EXPECT_NE(driver.OpenStream(), nullptr);
    EXPECT_FALSE(driver.OpenStream()->IsRunning()) << "a new device opens stopped";
    // Close disabled delivery: the caller sets the callback again before each Open.
    EXPECT_EQ(waveIn.m_bCallbackEnabled, 0);
    waveIn.Close();
}

TEST_F(WaveInTest, FaultsOfTheDevice) {
    // Open refused.
    driver.Device(0).failOpen = true;
    waveIn.SetCallback(OnBlock, &observer);
    waveIn.SetFormat(44100, 16, block.data(), kFrames);
    EXPECT_EQ(waveIn.Open(0), 1);
    EXPECT_EQ(waveIn.m_bOpen, 0);
    driver.Device(0).failOpen = false;

    // No such device.
    EXPECT_EQ(waveIn.Open(7), 1);

    // The second buffer cannot be queued: Open fails and gives the device back.
    driver.Device(0).failAddBufferAt = 2;
    EXPECT_EQ(waveIn.Open(0), 1);
    EXPECT_EQ(waveIn.m_bOpen, 0);
    EXPECT_EQ(driver.OpenStream(), nullptr);
    for (const WAVEHDR& h : waveIn.m_waveHdr)
        EXPECT_EQ(h.lpData, nullptr);
    driver.Device(0).failAddBufferAt = 0;

    // Empty buffers (no frame count ever set) are refused by the device.
    CWaveIn fresh(driver);
    fresh.SetFormat(44100, 16, block.data(), 0);
    EXPECT_EQ(fresh.Open(0), 1);

    // Start refused.
    driver.Device(0).failStart = true;
    ASSERT_EQ(waveIn.Open(0), 0);
    EXPECT_EQ(waveIn.Start(), 1);
    waveIn.Close();
    driver.Device(0).failStart = false;
}

TEST_F(WaveInTest, DeviceLostIsReportedOnceAndCloseStillWorks) {
    driver.Device(0).loseAfterFrames = 5 * kFrames;
    OpenRecorderFormat();
    ASSERT_EQ(waveIn.Start(), 0);
    for (int i = 0; i < 500 && observer.lost == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(observer.lost, 1);
    EXPECT_EQ(observer.calls, 5) << "every buffer before the loss is delivered, none after";
    waveIn.Close();
    EXPECT_EQ(waveIn.m_bOpen, 0);
}

TEST_F(WaveInTest, DeviceNames) {
    EXPECT_EQ(waveIn.GetNumDevs(), 2);
    EXPECT_STREQ(waveIn.GetDeviceName(1), "Second simulated input");
    const char* p = waveIn.GetDeviceName(0);
    EXPECT_EQ(p, waveIn.m_szDeviceName);
    EXPECT_STREQ(p, "First simulated input");
    // A failed query leaves an empty name, never stale text.
    EXPECT_STREQ(waveIn.GetDeviceName(2), "");
    EXPECT_STREQ(waveIn.GetDeviceName(-1), "");
    // Names are cut to what the capabilities record holds (31 characters).
    driver.Device(1).name = std::string(80, 'x');
    EXPECT_EQ(std::strlen(waveIn.GetDeviceName(1)), 31u);
}

}  // namespace

namespace {

// A driver whose devices have lasting names of their own, as a sound server's sources do.
class CKeyedDriver : public CSimulatedWaveInDriver {
public:
    using CSimulatedWaveInDriver::CSimulatedWaveInDriver;
    MMRESULT GetDevKey(UINT id, char* key, std::size_t size) override {
        if (id >= GetNumDevs())
            return MMSYSERR_BADDEVICEID;
        std::snprintf(key, size, "%s", id == 0 ? "" : ("source." + Device(id).name).c_str());
        return MMSYSERR_NOERROR;
    }
};

std::vector<SimDeviceConfig> Named(std::initializer_list<const char*> names) {
    std::vector<SimDeviceConfig> devices;
    for (const char* n : names) {
        devices.emplace_back();
        devices.back().name = n;
    }
    return devices;
}

// The second input is kept by the driver's lasting name; where the devices have none (the
// system's wave-in devices) by the device's name, found again after the list changed order.
TEST(SecondInputKey, LastingNameOrElseTheDeviceName) {
    const auto list = Named({"Sound Mapper", "USB Headset", "Stereo Mix", "USB Headset"});
    {
        CSimulatedWaveInDriver wavein(list);
        CWaveIn w(wavein);
        EXPECT_STREQ(w.GetSecondKey(0), "") << "the default input is never the second";
        EXPECT_STREQ(w.GetSecondKey(2), "Stereo Mix");
        EXPECT_STREQ(w.GetSecondKey(4), "");
        EXPECT_EQ(w.FindSecond("Stereo Mix"), 2);
        EXPECT_EQ(w.FindSecond("USB Headset"), 1) << "of two of one name, the first";
        EXPECT_EQ(w.FindSecond("Sound Mapper"), -1);
        EXPECT_EQ(w.FindSecond("Line In"), -1);
        EXPECT_EQ(w.FindSecond(""), -1);
        // A device plugged in before it: the name still finds it.
        CSimulatedWaveInDriver later(Named({"Sound Mapper", "Line In", "Stereo Mix"}));
        CWaveIn w2(later);
        EXPECT_EQ(w2.FindSecond("Stereo Mix"), 2);
    }
    {
        CKeyedDriver server(list);
        CWaveIn w(server);
        EXPECT_STREQ(w.GetSecondKey(2), "source.Stereo Mix");
        EXPECT_EQ(w.FindSecond("source.Stereo Mix"), 2);
        EXPECT_EQ(w.FindSecond("Stereo Mix"), -1) << "a description is not a lasting name";
    }
}

}  // namespace
