// Recordings in a process of their own: killed with -9, and under a file size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/record/RecordTestSupport.h"

extern char** environ;

namespace {

using qh::test::IsCountingRun;
using qh::test::Le32;
using qh::test::ReadBytes;
using qh::test::RunCommand;
using qh::test::Samples16;
using qh::test::ScratchDir;

// A started record_probe with its standard output on a pipe.
struct Probe {
    pid_t pid = -1;
    FILE* out = nullptr;

    bool Start(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string exe = qh::test::BinDir() + "/record_probe";
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fdopen(fds[0], "r");
        return rc == 0 && out != nullptr;
    }
    std::string Line() {
        char buf[4096];
        if (out == nullptr || std::fgets(buf, sizeof(buf), out) == nullptr)
            return "";
        return buf;
    }
    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        if (out != nullptr)
            std::fclose(out);
        out = nullptr;
        return status;
    }
};

// After kill -9 the file is a valid WAV that holds at least the time recorded minus 1.1 s:
// the header reached the disk first and its sizes followed the data about once a second.
TEST(ChildProcess, KilledRecordingLeavesAPlayableFile) {
    ScratchDir dir;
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
    kill(probe.pid, SIGKILL);
    const int status = probe.Wait();
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 44u);
    const std::uint32_t data = Le32(bytes, 40);
    EXPECT_EQ(Le32(bytes, 4), data + 36);
    EXPECT_LE(44u + data, bytes.size());
    const std::uint32_t frames = data / 4;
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
    std::vector<unsigned char> declared(bytes.begin() + 44, bytes.begin() + 44 + data);
    std::uint64_t k0 = 1;
    std::string why;
    EXPECT_TRUE(IsCountingRun(Samples16(declared, 0), &k0, &why)) << why;
    EXPECT_EQ(k0, 0u);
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
        ScratchDir dir;
        const std::string path = dir.File("limited.wav");
        Probe probe;
        std::vector<std::string> args = {dir.File("limited"), "--fsize", std::to_string(c.limit)};
        if (*c.frames != '\0')
            args.insert(args.end(), {"--frames", c.frames});
        ASSERT_TRUE(probe.Start(args));
        ASSERT_EQ(probe.Line(), "recording\n");
        const std::string stopped = probe.Line();
        const std::string reason = probe.Line();
        const int status = probe.Wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_EQ(stopped.rfind("stopped ", 0), 0u) << stopped;
        const long frames = std::stol(stopped.substr(8));
        EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;
        if (*c.frames == '\0') {
            EXPECT_NE(reason.find("The recording was stopped"), std::string::npos) << reason;
        }

        const auto bytes = ReadBytes(path);
        EXPECT_LE(static_cast<long long>(bytes.size()), c.limit);
        EXPECT_GT(static_cast<long long>(bytes.size()), c.limit - 4 - 64 * 1024);
        ASSERT_EQ(bytes.size(), 44u + 4u * frames) << c.limit;
        EXPECT_EQ(Le32(bytes, 40), 4u * frames);
        EXPECT_EQ(Le32(bytes, 4), 4u * frames + 36);
        std::uint64_t k0;
        std::string why;
        EXPECT_TRUE(IsCountingRun(Samples16(bytes, 44), &k0, &why)) << why;
        int rc = -1;
        EXPECT_EQ(RunCommand("sox --i -s '" + path + "' 2>&1", &rc), std::to_string(frames) + "\n");
    }
}

}  // namespace
