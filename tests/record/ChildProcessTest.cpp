// Recordings in a process of their own: killed with -9, under a file size limit (WAV and MP3),
// and into a pipe whose reader goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "capture/NoWaveInDevices.h"
#include "state/RecorderState.h"
#include "tests/support/Commands.h"
#include "tests/support/Files.h"
#include "tests/support/RecordProbeProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WavCheck.h"

using qh::CRecorderState;

using qh::CNoWaveInDevices;

namespace {

using qh::test::CScratchFolder;
using qh::test::ReadBytes;
using qh::test::RunCommand;

using Probe = qh::test::CRecordProbe;

// After kill -9 the file is a valid WAV that holds at least the time recorded minus 1.1 s:
// the header reached the disk first and its sizes followed the data about once a second.
TEST(ChildProcess, KilledRecordingLeavesAPlayableFile) {
    CScratchFolder dir;
    const std::string path = dir.File("killed.wav");
    Probe probe;
    ASSERT_TRUE(probe.Start({dir.File("killed"), "--realtime", "--progress"}));
    ASSERT_EQ(probe.Line(), "recording\n");
    // Killed as soon as it reports 2.5 s recorded: the time recorded is what it reported (and
    // the few frames it may have added before the signal landed).
    long recorded = 0;
    while (recorded < 2.5 * 44100) {
        const std::string line = probe.Line();
        ASSERT_EQ(line.rfind("frames ", 0), 0u) << line;
        recorded = std::stol(line.substr(7));
    }
    probe.Kill(SIGKILL);
    const int status = probe.Finish().waitStatus;
    ASSERT_TRUE(WIFSIGNALED(status));

    // The header's sizes agree, its data is all there and an unbroken count from frame 0.
    qh::test::CCountingCheck check;
    qh::test::WavFacts facts;
    std::string why;
    EXPECT_TRUE(qh::test::CheckWav(path, qh::test::WavEnd::MayGoOn, &check, &facts, &why)) << why;
    ASSERT_GE(facts.fileBytes, 44u);
    const std::uint64_t frames = facts.frames;
    const std::uint64_t data = 4 * frames;
    EXPECT_GE(frames, recorded - 1.1 * 44100) << recorded << " frames recorded";

    int rc = -1;
    EXPECT_EQ(RunCommand("sox --i -s '" + path + "' 2>&1", &rc), std::to_string(frames) + "\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '" + path +
                         "' 2>&1"),
              std::to_string(frames) + "\n");
    EXPECT_EQ(RunCommand("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                         "print(w.getnframes(), len(w.readframes(w.getnframes())))\" '" +
                         path + "' 2>&1"),
              std::to_string(frames) + " " + std::to_string(data) + "\n");
}

// A file size limit (SIGXFSZ ignored) mid-recording: the recording ends by itself, the file
// is finished with exactly the whole frames that fit, and the count says so.
TEST(ChildProcess, FileSizeLimitEndsTheRecordingCleanly) {
    const struct {
        long long limit;
        const char* frames;  // the probe stops by itself after this many; "" = never
    } cases[] = {
        {300000, ""},
        {300001, ""},
        {8192 * 5 + 44, ""},
        // All of it still in the stream buffer at stop: the final flush meets the limit.
        {30000, "10240"},
    };
    for (const auto& c : cases) {
        CScratchFolder dir;
        const std::string path = dir.File("limited.wav");
        Probe probe;
        std::vector<std::string> args = {dir.File("limited"), "--fsize", std::to_string(c.limit)};
        if (*c.frames != '\0')
            args.insert(args.end(), {"--frames", c.frames});
        ASSERT_TRUE(probe.Start(args));
        ASSERT_EQ(probe.Line(), "recording\n");
        const qh::test::ProbeResult run = probe.Finish();
        ASSERT_TRUE(run.ExitedCleanly()) << run.waitStatus;
        ASSERT_TRUE(run.Has("stopped")) << ::testing::PrintToString(run.lines);
        const long frames = std::stol(run.Find("stopped"));
        const std::string reason = run.Find("reason");
        EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;
        if (*c.frames == '\0') {
            EXPECT_NE(reason.find("The recording was stopped"), std::string::npos) << reason;
        }

        // Finished: the header describes exactly the frames counted, an unbroken count.
        qh::test::CCountingCheck check(qh::test::CCountingCheck::Start::AnyStart);
        qh::test::WavFacts facts;
        std::string why;
        EXPECT_TRUE(qh::test::CheckWav(path, qh::test::WavEnd::Exact, &check, &facts, &why))
            << why;
        EXPECT_LE(static_cast<long long>(facts.fileBytes), c.limit);
        EXPECT_GT(static_cast<long long>(facts.fileBytes), c.limit - 4 - 64 * 1024);
        ASSERT_EQ(facts.frames, static_cast<std::uint64_t>(frames)) << c.limit;
        int rc = -1;
        EXPECT_EQ(RunCommand("sox --i -s '" + path + "' 2>&1", &rc), std::to_string(frames) + "\n");
    }
}

// "hh:mm:ss:mmm" of frames at 44100 Hz, as the recorder writes it.
std::string Duration(long frames) {
    CNoWaveInDevices driver;
    CRecorderState state(driver);
    char text[32];
    state.FormatDuration(frames, text, sizeof(text));
    return text;
}

// Samples per channel that a decoder gets from an MP3 file (16-bit stereo out).
long Decoded(const std::string& tool, const std::string& path) {
    const std::string command =
        tool == "mpg123" ? "mpg123 -q -s '" + path + "' 2>/dev/null | wc -c"
                         : "ffmpeg -v error -i '" + path + "' -f s16le - 2>/dev/null | wc -c";
    return std::stol(RunCommand(command)) / 4;
}

// An MP3 recording under a file size limit (a full disk, as far as the recorder can tell): the
// file ends on a whole frame and the count in the message is what decoders get from it; with no
// room at all that is nothing.
TEST(ChildProcess, Mp3FileSizeLimitKeepsWholeFramesAndCountsWhatDecodes) {
    for (long long limit : {0LL, 40960LL, 100000LL}) {
        SCOPED_TRACE(limit);
        CScratchFolder dir;
        const std::string path = dir.File("limited.mp3");
        Probe probe;
        ASSERT_TRUE(probe.Start({dir.File("limited"), "--mp3", "--fsize", std::to_string(limit)}));
        ASSERT_EQ(probe.Line(), "recording\n");
        const qh::test::ProbeResult run = probe.Finish();
        ASSERT_TRUE(run.ExitedCleanly()) << run.waitStatus;
        ASSERT_TRUE(run.Has("stopped")) << ::testing::PrintToString(run.lines);
        const long frames = std::stol(run.Find("stopped"));
        const std::string reason = run.Find("reason");
        EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;

        const long mpg123 = limit == 0 ? 0 : Decoded("mpg123", path);
        EXPECT_EQ(frames, mpg123);
        if (limit > 0) {
            EXPECT_EQ(Decoded("ffmpeg", path), mpg123);
        }
        EXPECT_NE(reason.find("; " + Duration(frames) + " were saved"), std::string::npos)
            << reason;
        const std::string check = RunCommand("mp3val '" + path + "' 2>&1");
        EXPECT_EQ(check.find("truncated"), std::string::npos) << check;
        EXPECT_LE(static_cast<long long>(ReadBytes(path).size()), limit);
        if (limit > 0) {
            EXPECT_GT(frames, 0);
        }
    }
}

// A pipe whose reader leaves: the recording ends with a write error like any other, and the
// process lives on, even where nothing else in it has SIGPIPE ignored.
TEST(ChildProcess, BrokenPipeIsAWriteError) {
    for (const char* format : {"wav", "mp3"}) {
        SCOPED_TRACE(format);
        CScratchFolder dir;
        const std::string fifo = dir.File(std::string("pipe.") + format);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The reader is there before the recorder opens the target.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        std::vector<std::string> args = {dir.File("pipe"), "--overwrite", "--sigpipe-default"};
        if (std::string(format) == "mp3")
            args.push_back("--mp3");
        Probe probe;
        ASSERT_TRUE(probe.Start(args));
        ASSERT_EQ(probe.Line(), "recording\n");
        char buf[4096];
        std::size_t got = 0;
        while (got < 20000) {
            const ssize_t n = read(reader, buf, sizeof(buf));
            ASSERT_GT(n, 0);
            got += static_cast<std::size_t>(n);
        }
        close(reader);
        const qh::test::ProbeResult run = probe.Finish();
        const int status = run.waitStatus;
        ASSERT_TRUE(run.ExitedCleanly())
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "status " + std::to_string(status));
        EXPECT_TRUE(run.Has("stopped")) << ::testing::PrintToString(run.lines);
        const std::string reason = run.Find("reason");
        EXPECT_NE(reason.find("Unable to write to " + fifo + " (Broken pipe)"), std::string::npos)
            << reason;
    }
}

// An MP3 recording into a pipe that is read to its end: finished without the tag step, which
// only a regular file can take, so no error is reported and the reader gets a whole stream.
TEST(ChildProcess, Mp3IntoAPipeFinishesWithoutATag) {
    CScratchFolder dir;
    const std::string fifo = dir.File("pipe.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    Probe probe;
    ASSERT_TRUE(probe.Start({dir.File("pipe"), "--mp3", "--overwrite", "--frames", "44100"}));
    ASSERT_EQ(probe.Line(), "recording\n");
    std::string stream;
    char buf[65536];
    ssize_t n;
    while ((n = read(reader, buf, sizeof(buf))) > 0)
        stream.append(buf, static_cast<std::size_t>(n));
    close(reader);
    const qh::test::ProbeResult run = probe.Finish();
    ASSERT_TRUE(run.ExitedCleanly()) << run.waitStatus;
    EXPECT_TRUE(run.Has("reason")) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.Find("reason"), "") << "no error at the end";
    ASSERT_TRUE(run.Has("stopped")) << ::testing::PrintToString(run.lines);
    const long frames = std::stol(run.Find("stopped"));
    ASSERT_GE(frames, 44100);
    const std::string copy = dir.File("copy.mp3");
    { std::ofstream(copy, std::ios::binary) << stream; }
    // Without the tag a decoder also returns the encoder's delay and padding.
    EXPECT_GE(Decoded("mpg123", copy), frames);
    const std::string check = RunCommand("mp3val '" + copy + "' 2>&1");
    EXPECT_EQ(check.find("truncated"), std::string::npos) << check;
}

}  // namespace
