// Two simulated inputs recorded as one device through the capture object, in real time: where
// each input lands, and an input that goes away mid-take.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "capture/TwoInputDriver.h"
#include "capture/WaveIn.h"

using qh::CWaveIn;

namespace {

using qh::CSimulatedWaveInDriver;
using qh::CTwoInputDriver;
using qh::SimDeviceConfig;
using qh::SimPacing;
using qh::SimSignal;
using qh::TwoInputMode;

constexpr int kFrames = 2048;
constexpr double kPi = 3.14159265358979323846;

// The mutex guards the vector of delivered samples, which Collect fills while Record polls its
// size. The two flags are atomic because callbacks set them without that lock; -1 means no input
// has been reported lost.
struct Capture {
    std::vector<float> block = std::vector<float>(kFrames * 2);
    std::mutex mutex;
    std::vector<float> all;
    std::atomic<int> lostWhich{-1};
    std::atomic<bool> deviceLost{false};
};

void Collect(void* pUser, int* pFrames) {
    auto* c = static_cast<Capture*>(pUser);
    std::lock_guard<std::mutex> lk(c->mutex);
    c->all.insert(c->all.end(), c->block.begin(), c->block.begin() + *pFrames * 2);
}

// The amplitude of a tone in one channel of frames [from, to).
double ToneLevel(const std::vector<float>& s, int ch, std::size_t from, std::size_t to, double hz) {
    // Correlates the channel with a cosine and a sine at hz, so the phase of the tone does not
    // matter. A tone of amplitude 0.5 over N frames sums to 0.5 * N / 2, and the factor 2 / N
    // brings back 0.5. Over the 22050 frames used here, 1 kHz and 3 kHz fit 500 and 1500 whole
    // periods, so neither leaks into the other's reading. The range must not be empty, as its
    // length is the divisor.
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2 * kPi * hz * double(i) / 44100.0;
        re += s[2 * i + ch] * std::cos(w);
        im += s[2 * i + ch] * std::sin(w);
    }
    return 2 * std::sqrt(re * re + im * im) / double(to - from);
}

SimDeviceConfig Tone(double hz) {
    SimDeviceConfig d;
    d.signal = SimSignal::Sine;
    d.frequency = hz;
    d.amplitude = 0.5;
    d.pacing = SimPacing::RealTime;
    return d;
}

// Records until the capture holds frames frames (or 20 s passed).
std::vector<float> Record(CTwoInputDriver& driver, Capture& c, std::size_t frames) {
    // Declared after the caller's Capture exists and destroyed before it, so the pointers given to
    // the callbacks stay valid for the whole recording.
    CWaveIn w(driver);
    w.SetCallback(Collect, &c);
    w.SetErrorCallback([](void* u) { static_cast<Capture*>(u)->deviceLost = true; }, &c);
    w.SetInputLostCallback([](void* u, int which) { static_cast<Capture*>(u)->lostWhich = which; },
                           &c);
    w.SetFormat(44100, 16, c.block.data(), kFrames);
    EXPECT_EQ(w.Open(0), 0);
    EXPECT_EQ(w.Start(), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            // Held only for the size check and released before the sleep; otherwise Collect could
            // not append while this loop waits.
            std::lock_guard<std::mutex> lk(c.mutex);
            if (c.all.size() >= frames * 2 || std::chrono::steady_clock::now() > until)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The lock is not held here, so a Collect call still under way can finish while the capture
    // stops.
    w.Stop();
    w.Close();
    std::lock_guard<std::mutex> lk(c.mutex);
    return c.all;
}

TEST(TwoInputs, EachInputLandsWhereTheModeSays) {
    struct Row {
        TwoInputMode mode;
        double left1k, left3k, right1k, right3k;
    };
    // Tones at half scale: side by side each alone in its channel, mixed each at half that.
    const Row rows[] = {{TwoInputMode::Split, 0.5, 0.0, 0.0, 0.5},
                        {TwoInputMode::Mix, 0.25, 0.25, 0.25, 0.25}};
    for (const Row& r : rows) {
        // Device 0 carries 1 kHz and is the one Record opens; device 1 carries 3 kHz and is added
        // as the second input. The frequency found in a channel therefore tells which input landed
        // there.
        CSimulatedWaveInDriver sim({Tone(1000), Tone(3000)});
        CTwoInputDriver driver(sim);
        driver.SetSecondInput(1, r.mode);
        Capture c;
        const std::vector<float> got = Record(driver, c, 44100);
        ASSERT_GE(got.size(), 44100u * 2);
        // The last half second: the second input has long come in.
        const std::size_t to = got.size() / 2, from = to - 22050;
        // Each channel is measured for both tones, so a leak from the wrong input fails as surely
        // as a missing one. In the mix, 0.5 halved gives the 0.25 in the table.
        EXPECT_NEAR(ToneLevel(got, 0, from, to, 1000), r.left1k, 0.01);
        EXPECT_NEAR(ToneLevel(got, 0, from, to, 3000), r.left3k, 0.01);
        EXPECT_NEAR(ToneLevel(got, 1, from, to, 1000), r.right1k, 0.01);
        EXPECT_NEAR(ToneLevel(got, 1, from, to, 3000), r.right3k, 0.01);
        EXPECT_EQ(c.lostWhich.load(), -1);
    }
}

TEST(TwoInputs, AnInputThatGoesAwayLeavesTheOtherRecording) {
    struct Row {
        int lose;
        int keptChannel;
        double keptHz;
    };
    // Losing the second input must leave 1 kHz on the left; losing the first must leave 3 kHz on
    // the right, still in its own channel.
    for (const Row& r : {Row{1, 0, 1000}, Row{0, 1, 3000}}) {
        std::vector<SimDeviceConfig> devices{Tone(1000), Tone(3000)};
        // Half a second at 44100 Hz, so the input is gone early in a take of three seconds.
        devices[r.lose].loseAfterFrames = 22050;
        CSimulatedWaveInDriver sim(devices);
        CTwoInputDriver driver(sim);
        driver.SetSecondInput(1, TwoInputMode::Split);
        Capture c;
        // Well past the loss: the take goes on.
        const std::vector<float> got = Record(driver, c, 3 * 44100);
        EXPECT_EQ(c.lostWhich.load(), r.lose) << r.lose;
        // One input lost is reported through the input-lost callback alone; the error callback is
        // kept for the loss of the whole device.
        EXPECT_FALSE(c.deviceLost.load()) << r.lose;
        ASSERT_GE(got.size(), 3u * 44100 * 2) << r.lose;
        // With at least 132300 frames recorded, the window starts at frame 110250 or later, about
        // two seconds past the loss.
        const std::size_t to = got.size() / 2, from = to - 22050;
        EXPECT_NEAR(ToneLevel(got, r.keptChannel, from, to, r.keptHz), 0.5, 0.01) << r.lose;
        // Silence where the gone input was.
        for (std::size_t i = from; i < to; ++i)
            ASSERT_EQ(got[2 * i + (1 - r.keptChannel)], 0.0f) << r.lose << " frame " << i;
    }
}

TEST(TwoInputs, BothGoneIsALostDevice) {
    std::vector<SimDeviceConfig> devices{Tone(1000), Tone(3000)};
    // Both inputs end after the same number of frames, so nothing is left to carry the take on and
    // the error callback must fire.
    devices[0].loseAfterFrames = devices[1].loseAfterFrames = 22050;
    CSimulatedWaveInDriver sim(devices);
    CTwoInputDriver driver(sim);
    driver.SetSecondInput(1, TwoInputMode::Mix);
    Capture c;
    CWaveIn w(driver);
    w.SetCallback(Collect, &c);
    w.SetErrorCallback([](void* u) { static_cast<Capture*>(u)->deviceLost = true; }, &c);
    w.SetFormat(44100, 16, c.block.data(), kFrames);
    ASSERT_EQ(w.Open(0), 0);
    ASSERT_EQ(w.Start(), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the flag rather than a frame count, since delivery may end before any chosen count
    // is reached. The time limit turns a notice that never comes into a failed check instead of a
    // hang.
    while (!c.deviceLost && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(c.deviceLost.load());
    w.Stop();
    w.Close();
}

}  // namespace
