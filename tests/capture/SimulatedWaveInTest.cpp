/*
 * Records from simulated input devices through CWaveIn and checks the floats that come out: exact
 * sample values at three bit widths, the pitch and peak of a sine, a WAV file followed by silence,
 * and the time a real-time device takes. Each test sets up device 0 of a driver and then calls
 * CaptureBlocks, which opens, starts, waits, stops and closes. During the capture, Collect appends
 * each delivered block to one vector, so the tests see the stream as a whole, block joins
 * included.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "capture/WaveIn.h"

using qh::CWaveIn;

namespace {

using qh::CSimulatedWaveInDriver;
using qh::SimDeviceConfig;
using qh::SimPacing;
using qh::SimSignal;

struct Capture {
    std::vector<float> block;
    std::vector<float> all;  // every delivered block, appended
    int blocks = 0;
};

void Collect(void* pUser, int* pFrames) {
    // The same block buffer is passed to SetFormat for the whole capture, so its contents are
    // copied out on each call. Frames are stereo, hence two floats for each.
    auto* c = static_cast<Capture*>(pUser);
    c->all.insert(c->all.end(), c->block.begin(), c->block.begin() + *pFrames * 2);
    ++c->blocks;
}

// Captures n blocks of frames at a width from device 0 and returns every float delivered.
std::vector<float> CaptureBlocks(CSimulatedWaveInDriver& driver, int bits, int frames, int n) {
    Capture c;
    c.block.resize(frames * 2);
    // Room for two blocks more than asked for, since the device may deliver further blocks before
    // Stop.
    c.all.reserve(static_cast<std::size_t>(frames) * 2 * (n + 2));
    CWaveIn w(driver);
    w.SetCallback(Collect, &c);
    w.SetFormat(44100, bits, c.block.data(), frames);
    if (w.Open(0) != 0 || w.Start() != 0)
        return {};
    driver.OpenStream()->WaitForBuffers(n, 10000);
    w.Stop();
    w.Close();
    // Cuts off blocks past the n asked for. The min keeps a short capture short: a plain resize
    // would pad it with zeros, and the size checks in the tests would pass.
    c.all.resize(std::min(c.all.size(), static_cast<std::size_t>(frames) * 2 * n));
    return c.all;
}

TEST(SimulatedDevice, CountingSignalIsContinuousAtEveryWidth) {
    for (int bits : {8, 16, 24}) {
        CSimulatedWaveInDriver driver({SimDeviceConfig{}});
        driver.Device(0).signal = SimSignal::Counting;
        const std::vector<float> got = CaptureBlocks(driver, bits, 300, 4);
        ASSERT_EQ(got.size(), 300u * 2 * 4) << bits;
        for (std::size_t k = 0; k < got.size() / 2; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                // k runs on across the four blocks of 300 frames, so a frame dropped or repeated
                // at a join fails here.
                const std::int32_t s = qh::CountingSample(k, ch, bits);
                // 8-bit samples are unsigned around 127.5: 255 gives 127.5 * 0.007843138, about
                // 1.0, and 0 gives about -1.0. A 24-bit sample is scaled up by 256 to the 32-bit
                // range before the division.
                const float want = bits == 8    ? static_cast<float>((s - 127.5) * 0.007843138f)
                                   : bits == 16 ? s / 32768.0f
                                                : static_cast<float>(s * 256.0 / 2147483648.0);
                ASSERT_EQ(got[2 * k + ch], want) << bits << "-bit frame " << k << " ch " << ch;
            }
        }
    }
}

TEST(SimulatedDevice, SineHasItsFrequencyAndLevel) {
    CSimulatedWaveInDriver driver({SimDeviceConfig{}});
    driver.Device(0).signal = SimSignal::Sine;
    driver.Device(0).frequency = 1000.0;
    driver.Device(0).amplitude = 0.5;
    const std::vector<float> got = CaptureBlocks(driver, 16, 2048, 2);
    ASSERT_EQ(got.size(), 2048u * 2 * 2);
    float peak = 0;
    int crossings = 0;
    for (std::size_t k = 1; k < got.size() / 2; ++k) {
        peak = std::max(peak, std::fabs(got[2 * k]));
        // Only upward crossings of the left channel count, so each period adds one.
        if (got[2 * (k - 1)] < 0 && got[2 * k] >= 0)
            ++crossings;
    }
    EXPECT_NEAR(peak, 0.5, 0.001);
    // 4096 frames at 44100 Hz hold 92.9 periods of 1 kHz.
    EXPECT_NEAR(crossings, 93, 1);
}

TEST(SimulatedDevice, PlaysAWavFileThenSilence) {
    const std::string path = ::testing::TempDir() + "sim_source.wav";
    {
        // 3 stereo frames: (1000, -1000), (2000, -2000), (3000, -3000).
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const unsigned char header[44] = {'R', 'I', 'F',  'F',  48,  0,   0,    0,    'W', 'A', 'V',
                                          'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                          2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,   4,
                                          0,   16,  0,    'd',  'a', 't', 'a',  12,   0,   0,   0};
        std::fwrite(header, 1, sizeof(header), f);
        const short samples[] = {1000, -1000, 2000, -2000, 3000, -3000};
        std::fwrite(samples, sizeof(short), 6, f);
        std::fclose(f);
    }
    CSimulatedWaveInDriver driver({SimDeviceConfig{}});
    driver.Device(0).signal = SimSignal::WavFile;
    driver.Device(0).wavPath = path;
    // Two blocks of 4 frames outlast the 3 frames in the file, so the silence is checked both
    // within the first block and in the one after it.
    const std::vector<float> got = CaptureBlocks(driver, 16, 4, 2);
    ASSERT_EQ(got.size(), 16u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[2 * k], (k + 1) * 1000 / 32768.0, 1.0 / 32768) << k;
        EXPECT_NEAR(got[2 * k + 1], -(k + 1) * 1000 / 32768.0, 1.0 / 32768) << k;
    }
    for (std::size_t i = 6; i < got.size(); ++i)
        EXPECT_EQ(got[i], 0.0f) << i;
    std::remove(path.c_str());
}

TEST(SimulatedDevice, RealTimePacingKeepsTheSampleRate) {
    CSimulatedWaveInDriver driver({SimDeviceConfig{}});
    driver.Device(0).pacing = SimPacing::RealTime;
    // The clock also covers opening and closing the device, so the upper limit below is loose; the
    // lower one sits just under the length of the sound.
    const auto t0 = std::chrono::steady_clock::now();
    // 8 blocks of 2048 frames: 371.5 ms of sound.
    const std::vector<float> got = CaptureBlocks(driver, 16, 2048, 8);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(got.size(), 2048u * 2 * 8);
    EXPECT_GE(ms, 360.0);
    EXPECT_LT(ms, 2000.0);
}

}  // namespace
