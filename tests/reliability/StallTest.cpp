// Stalls: a 1 kHz tone played into a private PulseAudio, captured through the ALSA driver and
// recorded to WAV, while the block callback is held up as a slow disk would hold up the write.
// Stalls of up to 1.8 s lose no frame: the file is one unbroken sine (every sample follows from
// the two before it). A stall of 3 s is more than the capture ring holds: the frames it drops
// are counted by GetLostFrames(), never dropped silently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "capture/AlsaWaveIn.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/TestServices.h"
#include "tests/support/WavCheck.h"
#include "tests/support/WavReaders.h"

using qh::CRecorderState;

extern char** environ;

namespace {

using namespace std::chrono_literals;
using qh::test::CStallingCallback;
using qh::test::CTestRecorder;

constexpr double kRate = 44100.0;
// Prime: no loss short of a whole second leaves the phase where it was.
constexpr double kFrequency = 997.0;
constexpr double kAmplitude = 0.5;

// Plays a long tone into the sink "rec" with a generous latency, so a busy machine does not
// starve the stream (a gap in what is played would look like a gap in what is recorded).
class CSteadyTone {
public:
    bool Start(const std::string& dir) {
        const std::string wav = dir + "/tone.wav";
        const std::string cmd =
            "sox -D -n -r 44100 -c 2 -b 16 '" + wav + "' synth 60 sine 997 vol 0.5 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return false;
        const char* argv[] = {"paplay", "--latency-msec=300", "--device=rec", wav.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc =
            posix_spawnp(&m_pid, "paplay", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }
    ~CSteadyTone() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

// Samples (left channel) where the file stops being one sine: x[n] = 2 cos(w) x[n-1] - x[n-2]
// holds for a sampled sine up to the rounding of three samples (measured: at most 6 with
// dither, 3 without), while a jump in phase misses by hundreds.
std::vector<std::size_t> Breaks(const std::vector<std::int16_t>& pcm) {
    const double c = 2.0 * std::cos(2.0 * M_PI * kFrequency / kRate);
    std::vector<std::size_t> breaks;
    for (std::size_t n = 2; n < pcm.size() / 2; ++n) {
        const double predicted = c * pcm[2 * (n - 1)] - pcm[2 * (n - 2)];
        if (std::fabs(pcm[2 * n] - predicted) > 24.0)
            breaks.push_back(n);
    }
    return breaks;
}

class Stall : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_SERVICE(qh::test::PulseAudioAvailable);
        std::string why;
        ASSERT_TRUE(m_pulse.Start(&why)) << why;
        ASSERT_TRUE(m_tone.Start(m_pulse.Dir()));
    }
    void TearDown() override {
        if (m_rec) {
            m_rec->m_pWaveIn->Stop();
            m_rec->m_pWaveIn->Close();
        }
        m_rec.reset();
        m_pulse.Stop();
    }

    // Opens capture from ALSA's default device with the stall between the device and the
    // recorder, and waits for the tone.
    void StartCapture(qh::AlsaDriverOptions options) {
        m_driver = std::make_unique<qh::CAlsaWaveInDriver>(options);
        m_rec = std::make_unique<CTestRecorder>(*m_driver);
        ASSERT_TRUE(m_rec->InitState());
        m_rec->PrepareCapture();
        m_stall.next = &CRecorderState::ProcessBlock;
        m_stall.nextUser = m_rec.get();
        m_stall.block = m_rec->m_pfBlock;
        m_stall.blockFrames = m_rec->m_nBlockFrames;
        m_rec->m_pWaveIn->SetCallback(&CStallingCallback::OnBlock, &m_stall);
        ASSERT_EQ(m_rec->m_pWaveIn->Open(0), 0);
        ASSERT_EQ(m_rec->m_pWaveIn->Start(), 0);
        // The null sink can take up to about 2 s for its first block; the tone's start is
        // left two blocks behind.
        ASSERT_TRUE(WaitForBlocks([&] { return m_stall.firstLoudBlock.load() >= 0; }, 8s));
        const int from = m_stall.firstLoudBlock.load() + 3;
        ASSERT_TRUE(WaitForBlocks([&] { return m_stall.blocks.load() >= from; }, 10s));
    }

    static bool WaitForBlocks(const std::function<bool()>& done, std::chrono::milliseconds t) {
        for (const auto end = std::chrono::steady_clock::now() + t; !done();) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // Holds up the block that is `after` blocks from now for ms, and waits until `settle`
    // blocks have come after it.
    void StallOnce(int after, int ms, int settle) {
        m_stall.stalledAt = -1;
        m_stall.stallMs = ms;
        m_stall.stallAtBlock = m_stall.blocks.load() + after;
        ASSERT_TRUE(WaitForBlocks([&] { return m_stall.stalledAt.load() >= 0; }, 10s));
        const int at = m_stall.stalledAt.load();
        ASSERT_TRUE(WaitForBlocks([&] { return m_stall.blocks.load() > at + settle; },
                                  std::chrono::milliseconds(ms + 20000)));
    }

    std::vector<std::int16_t> Recorded(const std::string& path) {
        return qh::test::Samples16(qh::test::ReadBytes(path), 44);
    }

    qh::test::CSoundServer m_pulse;
    CSteadyTone m_tone;
    std::unique_ptr<qh::CAlsaWaveInDriver> m_driver;
    std::unique_ptr<CTestRecorder> m_rec;
    CStallingCallback m_stall;
    qh::test::CScratchFolder m_dir;
};

TEST_F(Stall, UpTo1Point8SecondsInTheWritePathLosesNoFrame) {
    StartCapture({});  // the ring the program uses
    const std::string path = m_dir.File("stalls.wav");
    ASSERT_EQ(m_rec->StartRecording(m_dir.File("stalls").c_str()),
              CRecorderState::StartResult::Started);
    const auto started = std::chrono::steady_clock::now();
    for (const int ms : {0, 100, 600, 1200, 1800})
        StallOnce(5, ms, ms / 46 + 8);  // each backlog drained before the next stall
    const int frames = m_rec->StopRecording();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(m_rec->m_pWaveIn->GetLostFrames(), 0u);
    EXPECT_TRUE(m_rec->StopReasons().empty());
    const auto pcm = Recorded(path);
    ASSERT_EQ(pcm.size(), 2u * frames);
    // The recording kept pace with the clock: the held-up time is in the file, not lost.
    EXPECT_NEAR(frames / kRate, seconds, 0.5);
    EXPECT_GT(frames / kRate, 3.7);  // at least the stalls' time
    const auto breaks = Breaks(pcm);
    std::string at;
    for (std::size_t i = 0; i < breaks.size() && i < 8; ++i)
        at += " " + std::to_string(breaks[i]);
    EXPECT_TRUE(breaks.empty()) << breaks.size() << " breaks, at" << at << " of " << frames;
    if (!breaks.empty())
        std::filesystem::copy_file(path, "/tmp/qh-stall-breaks.wav",
                                   std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(qh::test::ReadersDisagree(path, frames), "");
}

// The ring is 2 s here, the least the program is meant to run with: with its usual 3 s and the
// device's and the server's buffers beneath, a 3 s stall is absorbed whole and there is nothing
// to report.
TEST_F(Stall, ThreeSecondsAreReportedAsLostFrames) {
    qh::AlsaDriverOptions options;
    options.ringSeconds = 2.0;
    StartCapture(options);
    const std::string path = m_dir.File("overrun.wav");
    ASSERT_EQ(m_rec->StartRecording(m_dir.File("overrun").c_str()),
              CRecorderState::StartResult::Started);
    const auto started = std::chrono::steady_clock::now();
    // Long enough after it for the ring's backlog (2 s) to drain and the gap to reach the file.
    StallOnce(5, 3000, 70);
    const int frames = m_rec->StopRecording();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const double lost = m_rec->m_pWaveIn->GetLostFrames() / kRate;
    EXPECT_GT(lost, 0.3);
    // What was lost is silence of its length in the file, which keeps the time that passed.
    EXPECT_EQ(m_rec->FilledFrames(), m_rec->m_pWaveIn->GetLostFrames());
    EXPECT_NEAR(frames / kRate, seconds, 0.5);
    const auto breaks = Breaks(Recorded(path));
    EXPECT_FALSE(breaks.empty());
    std::printf("stall of 3 s: %d frames recorded, %llu counted lost, %zu breaks in the sine\n",
                frames, static_cast<unsigned long long>(m_rec->m_pWaveIn->GetLostFrames()),
                breaks.size());
}

}  // namespace
