// Soak: the simulated counting signal, as fast as it can be produced, recorded through CWaveIn,
// ProcessBlock and the WAV writer into a sequence of takes (the rollover limit lowered). Each
// take is checked as soon as the next one exists and then deleted: every frame present once,
// in order, from the first take to the last. Resident memory (less the writer queue's pages in
// use, which is bounded by its depth) and open descriptors are sampled all along and their
// fitted trend must be flat.
//
// QH_SOAK_HOURS sets the hours of audio (scripts/reliability --long); the test command records
// 1 hour, or a quarter of an hour under ThreadSanitizer (measured per hour of audio: 1.5 s in
// the normal build, 4 s under ASan, 39 s under TSan, which would make it the slowest test).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "capture/SimulatedWaveIn.h"
#include "record/WavWriter.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/WavCheck.h"

using qh::CRecorderState;
using qh::CWavWriter;

namespace {

using namespace std::chrono_literals;
using qh::test::CCountingCheck;
using qh::test::CheckWav;
using qh::test::CTestRecorder;
using qh::test::FitLine;
using qh::test::CScratchFolder;

#if defined(__SANITIZE_THREAD__)
constexpr double kShortHours = 0.25;
#else
constexpr double kShortHours = 1.0;
#endif
// AddressSanitizer keeps freed blocks in quarantine instead of handing them out again, so every
// allocation that a normal build recycles (the simulated driver's queue, a FILE per take) shows
// as growth there: about 1.2 MiB per hour of audio, measured. ThreadSanitizer keeps shadow
// memory of several times their size for the pages the program first touches, the writer
// queue's among them as the writer first falls that far behind: there the resident memory went
// on rising past the first tenth by more than the bound (up to 620 KiB in a quarter of an hour
// on 2 loaded cores, 5 KiB for each KiB of the queue's). The memory trend is judged in the normal
// build; LeakSanitizer looks for leaks in the AddressSanitizer one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kJudgeMemory = false;
#else
constexpr bool kJudgeMemory = true;
#endif

constexpr double kRate = 44100.0;
// 8 MiB of data per take: 47.5 s of audio, 75 takes an hour.
constexpr std::uint64_t kTakeBytes = 8u << 20;

double SoakHours() {
    const char* env = std::getenv("QH_SOAK_HOURS");
    const double h = env != nullptr ? std::atof(env) : 0.0;
    return h > 0.0 ? h : kShortHours;
}

TEST(Soak, EveryFrameOnceInOrderAcrossTakesWithFlatMemoryAndDescriptors) {
    const double hours = SoakHours();
    const std::uint64_t target = static_cast<std::uint64_t>(hours * 3600.0 * kRate);
    CScratchFolder dir;
    const std::string base = dir.File("soak.wav");

    qh::SimDeviceConfig config;
    config.signal = qh::SimSignal::Counting;
    config.pacing = qh::SimPacing::AsFastAsPossible;
    qh::CSimulatedWaveInDriver driver({config});
    CTestRecorder rec(driver);
    ASSERT_TRUE(rec.InitState());
    rec.m_nTakeDataBytes = kTakeBytes;
    rec.PrepareCapture();
    ASSERT_EQ(rec.m_pWaveIn->Open(0), 0);
    // Recording before capture starts: the first take begins at frame 0 of the signal.
    ASSERT_EQ(rec.StartRecording(dir.File("soak").c_str()), CRecorderState::StartResult::Started);
    ASSERT_EQ(rec.m_pWaveIn->Start(), 0);

    CCountingCheck check;
    std::vector<double> at, rss, fds;  // audio hours, KiB, descriptors
    const std::size_t samples = static_cast<std::size_t>(hours * 60) + 2;
    at.reserve(samples);
    rss.reserve(samples);
    fds.reserve(samples);
    const auto started = std::chrono::steady_clock::now();
    int take = 1;  // the oldest take not yet checked
    std::string why;
    // Paths in fixed buffers: the loop allocates nothing, or AddressSanitizer's quarantine of
    // freed blocks would show as a trend in resident memory.
    char path[1024], next[1024];
    auto takePath = [&](int n, char* out) {
        if (n == 1)
            std::snprintf(out, 1024, "%s", base.c_str());
        else
            qh::paths::TakePath(base, n, out, 1024);
        return out;
    };
    auto checkTake = [&](int n) {
        qh::test::WavFacts facts;
        const bool ok = CheckWav(takePath(n, path), qh::test::WavEnd::Exact, &check, &facts, &why);
        std::remove(path);
        if (ok && facts.frames == 0)
            why = std::string(path) + " is empty";
        return ok && facts.frames > 0;
    };

    // Sampled once a minute of audio, with no take file of the check open.
    std::uint64_t nextSample = 0;
    const std::uint64_t sampleEvery = static_cast<std::uint64_t>(60 * kRate);
    while (rec.m_bRecording.load() == 1) {
        const std::uint64_t written = static_cast<std::uint64_t>(rec.m_nFramesWritten.load());
        if (written >= nextSample) {
            at.push_back(written / kRate / 3600.0);
            // The writer's queue takes its storage's pages only as the writer first falls that
            // far behind, up to the queue's depth, and how far that is depends on the machine's
            // load: its pages are counted apart, and what is left must stay flat.
            rss.push_back(static_cast<double>(qh::test::ResidentKib()) -
                          static_cast<double>(rec.QueueBytesTouched()) / 1024.0);
            fds.push_back(qh::test::OpenDescriptors());
            nextSample += sampleEvery;
        }
        if (written >= target)
            break;
        // A take is finished once the next one exists.
        if (CWavWriter::FileExists(takePath(take + 1, next))) {
            ASSERT_TRUE(checkTake(take)) << why;
            ++take;
            continue;
        }
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(rec.m_bRecording.load(), 1)
        << "the recording ended by itself: " << ::testing::PrintToString(rec.StopReasons());
    const int total = rec.StopRecording();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rec.m_pWaveIn->Stop();
    rec.m_pWaveIn->Close();
    ASSERT_GE(total, 0);
    ASSERT_GE(static_cast<std::uint64_t>(total), target);
    for (; CWavWriter::FileExists(takePath(take, next)); ++take)
        ASSERT_TRUE(checkTake(take)) << why;
    EXPECT_EQ(check.Frames(), static_cast<std::uint64_t>(total));
    EXPECT_EQ(take - 1, static_cast<int>((4ull * total + kTakeBytes - 1) / kTakeBytes));

    // The trend, after the first tenth (buffers and caches settle in).
    const std::size_t skip = at.size() / 10;
    ASSERT_GE(at.size() - skip, 10u);
    const std::vector<double> x(at.begin() + skip, at.end());
    const qh::test::LineFit rssFit = FitLine(x, {rss.begin() + skip, rss.end()});
    const qh::test::LineFit fdFit = FitLine(x, {fds.begin() + skip, fds.end()});
    const double span = x.back() - x.front();
    std::printf("soak: %.2f h of audio in %.1f s (%.0f x real time), %d takes\n",
                total / kRate / 3600, seconds, total / kRate / seconds, take - 1);
    std::printf(
        "soak: resident %.0f KiB at the start, trend %+.1f KiB per hour of audio; "
        "descriptors %.0f, trend %+.3f per hour\n",
        rss[skip], rssFit.slope, fds[skip], fdFit.slope);
    // A leak of 16 bytes per block is 1.2 MiB an hour; one FILE per take about 0.3 MiB.
    if (kJudgeMemory) {
        EXPECT_LT(std::abs(rssFit.slope * span), 256.0) << "KiB over the run";
    }
    EXPECT_LT(std::abs(fdFit.slope * span), 0.5) << "descriptors over the run";
}

}  // namespace
