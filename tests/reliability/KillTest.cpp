// Kill: recordings of the counting signal, paced in real time, each in a probe process killed
// with -9 at a seeded random moment: some within the first second, some right around a refresh
// of the header's sizes, the rest anywhere in the first three seconds. The twenty run side by
// side. Every file must read in sox, ffprobe and Python's wave without a warning, hold an
// unbroken run of the signal from frame 0, and last at least the time recorded less 1.1 s;
// the same for FLAC recordings, as libFLAC, flac -d -F and ffmpeg decode them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>

#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/FlacCheck.h"
#include "tests/support/RecordProbeProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WavCheck.h"
#include "tests/support/WavReaders.h"

namespace {

using Clock = std::chrono::steady_clock;
using qh::test::CScratchFolder;

constexpr int kKills = 20;
constexpr long kBlock = 2048;
constexpr double kRate = 44100.0;
// The writer brings the sizes up to date after the first block and then every 20 blocks (at
// the end of each batch it writes).
constexpr long kFirstRefresh = kBlock;
constexpr long kRefreshEvery = 20 * kBlock;

struct Victim {
    std::string path;
    std::string what;          // how its moment was chosen
    double killAt = 0;         // seconds after "recording", or
    long killNearFrames = -1;  // kill this long after the count passed these frames
    double delay = 0;
    qh::test::CRecordProbe probe;
    std::string pending;
    bool recording = false, killed = false;
    Clock::time_point start, armed;
    long frames = 0;  // the last count it reported
};

// Starts a probe for each victim (with the extra options) and kills each with -9 at its moment.
void KillEach(std::vector<Victim>& victims, const std::vector<std::string>& extra) {
    for (Victim& v : victims) {
        std::vector<std::string> args = {v.path, "--realtime", "--progress"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(v.probe.Start(args));
    }
    // Read every probe's progress and kill each at its moment.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (int left = static_cast<int>(victims.size()); left > 0 && Clock::now() < deadline;) {
        std::vector<pollfd> polls;
        for (auto& v : victims)
            polls.push_back({v.probe.Fd(), POLLIN, 0});
        poll(polls.data(), polls.size(), 2);
        const auto now = Clock::now();
        for (std::size_t i = 0; i < victims.size(); ++i) {
            Victim& v = victims[i];
            if (v.killed)
                continue;
            if (polls[i].revents & (POLLIN | POLLHUP)) {
                char buf[4096];
                const ssize_t n = read(v.probe.Fd(), buf, sizeof(buf));
                if (n > 0)
                    v.pending.append(buf, static_cast<std::size_t>(n));
                for (std::size_t eol; (eol = v.pending.find('\n')) != std::string::npos;) {
                    const std::string line = v.pending.substr(0, eol);
                    v.pending.erase(0, eol + 1);
                    if (line == "recording") {
                        v.recording = true;
                        v.start = now;
                        if (v.killNearFrames == 0)  // the refresh of the first block
                            v.armed = now;
                    } else if (line.rfind("frames ", 0) == 0) {
                        v.frames = std::stol(line.substr(7));
                        if (v.killNearFrames >= 0 && v.armed == Clock::time_point{} &&
                            v.frames >= v.killNearFrames)
                            v.armed = now;
                    }
                }
            }
            if (!v.recording)
                continue;
            const bool due = v.killNearFrames < 0
                                 ? now - v.start >= std::chrono::duration<double>(v.killAt)
                                 : v.armed != Clock::time_point{} &&
                                       now - v.armed >= std::chrono::duration<double>(v.delay);
            if (due) {
                v.probe.Kill(SIGKILL);
                v.killed = true;
                --left;
            }
        }
    }
    for (auto& v : victims) {
        if (!v.killed)
            v.probe.Kill(SIGKILL);
        const int status = v.probe.Finish().waitStatus;
        EXPECT_TRUE(v.killed) << v.path << " never reached its moment";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << v.path;
    }
}

TEST(Kill, TwentyKillsLeaveReadableFilesThatLastTheTimeRecordedLessASecond) {
    CScratchFolder dir;
    std::mt19937 random(20261222);
    std::uniform_real_distribution<double> firstSecond(0.06, 1.0), anywhere(0.06, 3.0);
    std::uniform_int_distribution<int> refreshNo(0, 2);
    std::uniform_real_distribution<double> aroundBlock(0.035,
                                                       0.058);  // the next block is due at 46 ms

    std::vector<Victim> victims(kKills);
    for (int i = 0; i < kKills; ++i) {
        Victim& v = victims[i];
        v.path = dir.File("k" + std::to_string(i));
        if (i < 6) {
            v.killAt = firstSecond(random);
            v.what = "within the first second";
        } else if (i < 13) {
            // The block before a refresh has been written; the kill lands as the refreshing
            // block arrives.
            const int n = refreshNo(random);
            v.killNearFrames = n == 0 ? 0 : kFirstRefresh + n * kRefreshEvery - kBlock;
            v.delay = aroundBlock(random);
            v.what = "around refresh " + std::to_string(n);
        } else {
            v.killAt = anywhere(random);
            v.what = "anywhere";
        }
    }

    KillEach(victims, {});

    // The readers take most of the time: all files at once.
    std::vector<std::future<std::string>> readers;
    for (const auto& v : victims) {
        readers.push_back(std::async(std::launch::async, [file = v.path + ".wav"] {
            qh::test::WavFacts facts;
            std::string why;
            qh::test::CheckWav(file, qh::test::WavEnd::MayGoOn, nullptr, &facts, &why);
            return facts.frames > 0 ? qh::test::ReadersDisagree(file, facts.frames)
                                    : std::string();
        }));
    }
    double worst = 0, earliest = 1e9, latest = 0;
    for (std::size_t i = 0; i < victims.size(); ++i) {
        const Victim& v = victims[i];
        const std::string readersSaid = readers[i].get();
        SCOPED_TRACE(v.path + ".wav, killed " + v.what + " at " + std::to_string(v.frames) +
                     " frames recorded");
        const std::string file = v.path + ".wav";
        // The header's sizes agree and its data is all there, an unbroken count from frame 0.
        qh::test::CCountingCheck check;
        qh::test::WavFacts facts;
        std::string why;
        const bool whole =
            qh::test::CheckWav(file, qh::test::WavEnd::MayGoOn, &check, &facts, &why);
        ASSERT_GE(facts.fileBytes, 44u);
        EXPECT_TRUE(whole) << why;
        const long frames = static_cast<long>(facts.frames);
        EXPECT_GE(frames, v.frames - 1.1 * kRate);
        worst = std::max(worst, (v.frames - frames) / kRate);
        earliest = std::min(earliest, v.frames / kRate);
        latest = std::max(latest, v.frames / kRate);
        if (frames == 0) {
            // Killed before its first block: the header of an empty recording, which sox and
            // Python read as such (ffprobe only remarks that there is no sound to probe).
            EXPECT_EQ(v.frames, 0);
            EXPECT_EQ(qh::test::SoxView(file).frames, "0\n");
            EXPECT_EQ(qh::test::SoxView(file).warnings, "");
            EXPECT_EQ(qh::test::PythonWaveView(file).frames, "0\n");
            continue;
        }
        EXPECT_EQ(readersSaid, "");
    }
    std::printf("kill: %d kills at %.2f to %.2f s recorded; at most %.2f s short of it\n", kKills,
                earliest, latest, worst);
}

// Killed FLAC recordings: libFLAC decodes each through its last whole frame (flac -d -F and
// ffmpeg as far), an unbroken count from frame 0 that lasts the time recorded less 1.1 s.
TEST(Kill, KilledFlacRecordingsDecodeToTheTimeRecordedLessASecond) {
    CScratchFolder dir;
    std::mt19937 random(20270103);
    std::uniform_real_distribution<double> anywhere(0.06, 3.0);
    std::vector<Victim> victims(10);
    for (std::size_t i = 0; i < victims.size(); ++i) {
        Victim& v = victims[i];
        v.path = dir.File("f" + std::to_string(i));
        v.killAt = i < 3 ? 0.06 + 0.3 * static_cast<double>(i) : anywhere(random);
        v.what = "at " + std::to_string(v.killAt) + " s";
    }
    KillEach(victims, {"--flac"});

    double worst = 0;
    for (const Victim& v : victims) {
        const std::string file = v.path + ".flac";
        SCOPED_TRACE(file + ", killed " + v.what + " at " + std::to_string(v.frames) +
                     " frames recorded");
        qh::test::CCountingCheck check;
        qh::test::FlacFacts facts;
        std::string why;
        EXPECT_TRUE(qh::test::CheckFlac(file, qh::test::FlacEnd::MayBeCut,
                                        qh::test::Feeding(check), &facts, &why))
            << why;
        EXPECT_EQ(facts.declared, 0u) << "no length claimed while it grew";
        const long frames = static_cast<long>(facts.frames);
        EXPECT_GE(frames, v.frames - 1.1 * kRate);
        worst = std::max(worst, (v.frames - frames) / kRate);
        EXPECT_EQ(qh::test::FlacToolsDisagree(file, facts.frames), "");
    }
    std::printf("kill, FLAC: %zu kills; at most %.2f s short of the time recorded\n",
                victims.size(), worst);
}

}  // namespace
