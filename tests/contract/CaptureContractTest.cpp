// The capture contract, one table over every backend: the simulated device, ALSA ("default",
// which reaches the test's server) and the sound server (libpulse). Each row captures a 1 kHz
// tone at half scale through CWaveIn: its format, level and pitch, real-time pacing, no lost
// frame; a block callback late by a second loses nothing; one late beyond the backend's ring
// loses frames, and they are counted; a device that goes away (the server killed) is told at
// once and only once; a stream closed while running delivers nothing more.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

#include "capture/AlsaWaveIn.h"
#include "capture/PulseWaveIn.h"
#include "capture/SimulatedWaveIn.h"
#include "capture/WaveIn.h"
#include "tests/support/BlockLog.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestServices.h"
#include "tests/support/ToneCapture.h"

using qh::CWaveIn;

namespace {

using namespace std::chrono_literals;
using qh::test::CBlockLog;

constexpr int kRate = 44100;
constexpr int kFrames = 2048;
constexpr double kBlockSeconds = double(kFrames) / kRate;  // 46.4 ms
// The real backends read at most 8192 frames (ALSA's period; the sound server's fragment is
// 180 ms) at a time and hand out every block it completed at once, so any one block may arrive
// up to that much later than its sound.
constexpr double kBurstSeconds = 8192.0 / kRate;  // 186 ms
constexpr double kAmplitude = 0.5;
// A server's null sink needs up to about 2 s before the first block arrives (more on a busy
// machine): the bound is for a sink that never delivers.
constexpr auto kFirstBlockTimeout = 10s;

// One backend: how to make its driver (with a ring of the given depth, 0 for its default),
// and how its device goes away.
class IBackend {
public:
    virtual ~IBackend() = default;
    virtual bool Start(std::string* why) = 0;  // the tone playing
    virtual std::unique_ptr<CWaveInDriver> MakeDriver(double ringSeconds) = 0;
    virtual void LoseDevice(CWaveInDriver& driver) = 0;
    virtual void StopTone() {}
};

class CSimulatedBackend : public IBackend {
public:
    bool Start(std::string*) override { return true; }
    std::unique_ptr<CWaveInDriver> MakeDriver(double ringSeconds) override {
        qh::SimDeviceConfig c;
        c.signal = qh::SimSignal::Sine;
        c.frequency = 1000.0;
        c.amplitude = kAmplitude;
        c.pacing = qh::SimPacing::RealTime;
        c.ringSeconds = ringSeconds > 0 ? ringSeconds : 3.0;
        return std::make_unique<qh::CSimulatedWaveInDriver>(std::vector<qh::SimDeviceConfig>{c});
    }
    void LoseDevice(CWaveInDriver& driver) override {
        static_cast<qh::CSimulatedWaveInDriver&>(driver).OpenStream()->LoseDevice();
    }
};

// A private server of the stack the tests run on, its null sink "rec" feeding the default
// input; the driver captures device 0.
class CServerBackend : public IBackend {
public:
    using Factory = std::function<std::unique_ptr<CWaveInDriver>(double)>;
    explicit CServerBackend(Factory make) : m_make(std::move(make)) {}
    ~CServerBackend() override {
        m_tone.Stop();
        m_server.Stop();
    }
    bool Start(std::string* why) override {
        return m_server.Start(why) &&
               m_tone.Start(m_server.Dir(), "rec", 1000.0, kAmplitude, 30, why);
    }
    std::unique_ptr<CWaveInDriver> MakeDriver(double ringSeconds) override {
        return m_make(ringSeconds);
    }
    void LoseDevice(CWaveInDriver&) override { m_server.Signal(SIGKILL); }
    void StopTone() override { m_tone.Stop(); }

private:
    Factory m_make;
    qh::test::CSoundServer m_server;
    qh::test::CSinkTone m_tone;
};

struct Row {
    const char* name;
    bool real;  // needs the test's sound server
    std::function<std::unique_ptr<IBackend>()> make;
    // The late-callback case that overflows the ring: the depth asked for, the stall, and the
    // seconds lost it may count (about the stall less what the ring and a buffer held; the
    // ring may already hold a burst when the stall begins).
    double overflowRing;
    int overflowStallMs;
    double lostAtLeast, lostAtMost;
};

// The row by its name in test output (gtest would dump its bytes).
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

const Row kRows[] = {
    {"Simulated", false, [] { return std::make_unique<CSimulatedBackend>(); }, 0.5, 2000, 1.3,
     1.6},
    // Asked for a quarter of a second, ALSA still makes the ring as deep as the device buffer
    // (about 2 s): the smallest ring there is.
    {"Alsa", true,
     [] {
         return std::make_unique<CServerBackend>([](double ring) {
             qh::AlsaDriverOptions o;
             if (ring > 0)
                 o.ringSeconds = ring;
             return std::make_unique<qh::CAlsaWaveInDriver>(o);
         });
     },
     0.25, 3000, 0.6, 1.3},
    {"SoundServer", true,
     [] {
         return std::make_unique<CServerBackend>([](double ring) {
             qh::PulseDriverOptions o;
             if (ring > 0)
                 o.ringSeconds = ring;
             return std::make_unique<qh::CPulseWaveInDriver>(o);
         });
     },
     0.5, 2000, 1.0, 1.7},
};

class CaptureFixture : public ::testing::Test {
protected:
    virtual const Row& Backend() const = 0;

    void SetUp() override {
        if (Backend().real)
            QH_REQUIRE_SERVICE(qh::test::PulseAudioAvailable);
        m_backend = Backend().make();
        std::string why;
        ASSERT_TRUE(m_backend->Start(&why)) << why;
    }
    void TearDown() override {
        if (m_waveIn) {
            m_waveIn->Stop();
            m_waveIn->Close();
        }
        m_waveIn.reset();
        m_driver.reset();
        m_backend.reset();
    }

    void StartCapture(int bits, double ringSeconds = 0, int maxBlocks = 400) {
        m_driver = m_backend->MakeDriver(ringSeconds);
        m_waveIn = std::make_unique<CWaveIn>(*m_driver);
        m_log = std::make_unique<CBlockLog>(kFrames, maxBlocks);
        ASSERT_TRUE(qh::test::StartToneCapture(*m_waveIn, *m_log, 0, bits));
    }

    // The first block that carries the tone, after which the level is steady.
    int WaitForTone() { return qh::test::WaitForTone(*m_log, kAmplitude / 2, kFirstBlockTimeout); }

    void ExpectTone(std::size_t first, std::size_t count, double tolerance) {
        qh::test::ExpectTone(*m_log, first, count, 1000.0, kAmplitude, tolerance);
    }

    std::unique_ptr<IBackend> m_backend;
    std::unique_ptr<CWaveInDriver> m_driver;
    std::unique_ptr<CWaveIn> m_waveIn;
    std::unique_ptr<CBlockLog> m_log;
};

class CaptureContract : public CaptureFixture, public ::testing::WithParamInterface<Row> {
protected:
    const Row& Backend() const override { return GetParam(); }
};

TEST_P(CaptureContract, ToneArrivesAtLevelInRealTimeWithNoLoss) {
    StartCapture(16);
    const int first = WaitForTone();
    ASSERT_GE(first, 0) << "no tone within " << kFirstBlockTimeout.count() << " s";

    // Leave the start-up blocks behind, then time a run of 40 (1.86 s of sound): long enough
    // for the bursts to even out.
    const std::size_t from = first + 3, count = 40;
    ASSERT_TRUE(m_log->WaitForBlocks(from + count + 1, 10s));
    const double elapsed = m_log->SecondsBetween(from, from + count);
    EXPECT_NEAR(elapsed, count * kBlockSeconds, kBurstSeconds + 0.05 * count * kBlockSeconds);
    ExpectTone(from, count, 0.01);
    EXPECT_EQ(m_waveIn->GetLostFrames(), 0u);
    EXPECT_EQ(m_log->lostNotices, 0);

    // Closed while running, as a window that goes away might: nothing is delivered afterwards.
    m_waveIn->Close();
    const std::size_t atClose = m_log->Blocks();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(m_log->Blocks(), atClose);
}

// Closed while a block callback is held up: Close waits it out, and nothing comes after.
TEST_P(CaptureContract, CloseWhileACallbackIsHeldUpWaitsItOut) {
    StartCapture(16);
    const int first = WaitForTone();
    ASSERT_GE(first, 0);
    m_log->stallMs = 500;
    m_log->stallAtBlock = static_cast<int>(m_log->Blocks() + 1);
    ASSERT_GE(m_log->WaitForStall(5s), 0);
    // Inside the held-up callback now (it counts its block before it waits).
    m_waveIn->Stop();
    m_waveIn->Close();
    EXPECT_EQ(m_waveIn->m_bOpen, 0);
    const std::size_t atClose = m_log->Blocks();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_log->Blocks(), atClose);
    EXPECT_EQ(m_log->lostNotices, 0);
}

TEST_P(CaptureContract, CallbackLateByASecondLosesNothing) {
    StartCapture(16);
    const int first = WaitForTone();
    ASSERT_GE(first, 0);
    m_log->stallMs = 1000;
    m_log->stallAtBlock = first + 7;
    const int stalled = m_log->WaitForStall(5s);
    ASSERT_GE(stalled, 0);
    // From five blocks before the held-up one.
    const std::size_t from = stalled - 5;

    // The backlog comes in a rush afterwards and the count of blocks catches up with the clock.
    const std::size_t count = 50;  // 2.3 s of sound, 1 s of it held up
    ASSERT_TRUE(m_log->WaitForBlocks(from + count + 1, 15s));
    EXPECT_GT(m_log->LongestGap(from, count), 0.9);
    EXPECT_NEAR(m_log->SecondsBetween(from, from + count), count * kBlockSeconds,
                kBurstSeconds + 0.1);
    EXPECT_EQ(m_waveIn->GetLostFrames(), 0u);
    ExpectTone(from, count, 0.01);
}

TEST_P(CaptureContract, CallbackLateBeyondTheRingIsCountedAsLostFrames) {
    const Row& row = Backend();
    StartCapture(16, row.overflowRing);
    const int first = WaitForTone();
    ASSERT_GE(first, 0);
    m_log->stallMs = row.overflowStallMs;
    m_log->stallAtBlock = first + 4;
    const int stalled = m_log->WaitForStall(5s);
    ASSERT_GE(stalled, 0);
    // From two blocks before the held-up one.
    const std::size_t from = stalled - 2;

    // Past the stall and the backlog, into blocks that came in real time again.
    const std::size_t count = 80;
    ASSERT_TRUE(m_log->WaitForBlocks(from + count + 1, 20s));
    const double elapsed = m_log->SecondsBetween(from, from + count);
    const double lostSeconds = double(m_waveIn->GetLostFrames()) / kRate;
    EXPECT_GT(lostSeconds, row.lostAtLeast);
    EXPECT_LT(lostSeconds, row.lostAtMost);
    // Delivered plus dropped frames account for the time that passed.
    EXPECT_NEAR(count * kBlockSeconds + lostSeconds, elapsed, kBurstSeconds + 0.1);
}

TEST_P(CaptureContract, DeviceGoneEndsTheStreamAtOnceAndOnce) {
    StartCapture(16);
    ASSERT_TRUE(m_log->WaitForBlocks(5, kFirstBlockTimeout));
    m_backend->StopTone();
    const auto lost = std::chrono::steady_clock::now();
    m_backend->LoseDevice(*m_driver);

    // Told at once, not at a reader's next timeout or the no-data limit.
    EXPECT_TRUE(m_log->WaitForLoss(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - lost, 1s);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_log->lostNotices, 1);
    EXPECT_EQ(m_log->blocksAfterLoss, 0);
    EXPECT_EQ(m_waveIn->Start(), 1);  // nothing to start any more
    m_waveIn->Stop();
    m_waveIn->Close();
    EXPECT_EQ(m_waveIn->m_bOpen, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, CaptureContract, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The other sample widths the recorder offers, on every backend.
class CaptureContractWidth : public CaptureFixture,
                             public ::testing::WithParamInterface<std::tuple<Row, int>> {
protected:
    const Row& Backend() const override { return std::get<0>(GetParam()); }
};

TEST_P(CaptureContractWidth, ToneArrivesAtLevel) {
    const int bits = std::get<1>(GetParam());
    StartCapture(bits);
    const int first = WaitForTone();
    ASSERT_GE(first, 0);
    ASSERT_TRUE(m_log->WaitForBlocks(first + 10, 10s));
    // 8-bit steps are 1/127.5 and its silence sits at +1/255.
    ExpectTone(first, 10, bits == 8 ? 0.015 : 0.01);
    EXPECT_EQ(m_waveIn->GetLostFrames(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Widths, CaptureContractWidth,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(8, 24)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "bit";
                         });

}  // namespace
