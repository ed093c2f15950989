// The reliability promises kept by the program itself, not only by its core: copies of
// build/bin/quaverhound run on the test display and record WAV from a private PulseAudio
// playing a tone. The sound server is killed under a recording, and the program is killed with
// SIGKILL at seeded random moments; the files must be finished (or, killed, still readable) and
// the window must tell the user and keep working.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Commands.h"
#include "tests/support/Files.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/TestServices.h"
#include "tests/support/WavCheck.h"
#include "tests/support/WavReaders.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 44100.0;

// Every line a shell command prints, or none when it fails.
std::vector<std::string> LinesOf(const std::string& command) {
    std::vector<std::string> lines;
    int status = -1;
    std::istringstream out(qh::test::RunCommand(command, &status));
    for (std::string line; status == 0 && std::getline(out, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

double SecondsSince(Clock::time_point t, Clock::time_point now = Clock::now()) {
    return std::chrono::duration<double>(now - t).count();
}

// One running copy of the program in a folder of its own, its settings file beside it.
struct CProgram {
    std::string dir;
    pid_t pid = -1;
    std::string window;

    std::string Log() const { return qh::test::ReadFile(dir + "/program.log"); }
    std::string Ini() const { return dir + "/quaverhound.ini"; }
    std::string Take() const { return dir + "/take.wav"; }

    // Copies the program and its library into dir with settings that record WAV to take.wav,
    // and starts it.
    bool Start(const std::string& bin, const std::string& folder) {
        dir = folder;
        fs::create_directories(dir);
        for (const char* file : {"quaverhound", "lame_enc.so"})
            fs::copy_file(bin + "/" + file, dir + "/" + file);
        std::ofstream(Ini()) << "[General]\nFile name=" << dir << "/take\nMP3=0\n";
        const std::string exe = dir + "/quaverhound";
        const std::string log = dir + "/program.log";
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            pid = -1;
        return rc == 0;
    }

    std::vector<std::string> Windows() const {
        return LinesOf("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                       " 2>/dev/null");
    }

    // Waits for the main window; other tests on the shared display show windows of its title.
    // Asked again and again rather than with --sync: a window that goes away while xdotool
    // walks the tree ends that search with an X error.
    bool WaitForWindow() {
        const std::string search = "xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                   " --all --name '^Quaverhound$' 2>/dev/null";
        for (int i = 0; i < 600; ++i) {
            const auto lines = LinesOf(search);
            if (!lines.empty()) {
                window = lines.front();
                return true;
            }
            if (WaitForExit(0) != -1)
                return false;  // ended at start
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // A real key press into the window (GTK takes no key events sent to a window without the
    // focus): Enter starts a recording. Returns when the file appears, or false after 5 s.
    bool PressEnterAndWaitForTake() {
        if (std::system(("xdotool windowfocus --sync " + window + " key Return").c_str()) != 0)
            return false;
        for (int i = 0; i < 1000; ++i) {
            if (Exists(Take()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits up to timeoutMs (0: looks once) for the program to end; its exit status (128 +
    // the signal that ended it), or -1 while it runs.
    int WaitForExit(int timeoutMs) {
        for (int waited = 0;; waited += 20) {
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (waited >= timeoutMs)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void End() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

class ProgramReliabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_SERVICE(qh::test::DisplayAvailable);
        QH_REQUIRE_SERVICE(qh::test::PulseAudioAvailable);
        for (const char* tool : {"xdotool", "sox", "ffprobe", "python3"}) {
            if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) !=
                0) {
                if (qh::test::ServicesRequired())
                    FAIL() << tool << " is missing";
                GTEST_SKIP() << tool << " is missing";
            }
        }
        std::string why;
        // Our own sound server: the test kills it, and nothing else plays into its sink.
        ASSERT_TRUE(m_pulse.Start(&why)) << why;
        const char* bin = std::getenv("QH_BIN_DIR");
        m_bin = bin != nullptr ? std::string(bin)
                               : fs::read_symlink("/proc/self/exe").parent_path().string();
        ASSERT_TRUE(Exists(m_bin + "/quaverhound"));
        m_dir = qh::test::MakeScratchDir("qh-program-rel");
        ASSERT_FALSE(m_dir.empty());
        ASSERT_TRUE(m_tone.Start(m_pulse.Dir(), 1000.0, 0.5, 60, &why)) << why;
    }

    void TearDown() override {
        for (CProgram& p : m_programs)
            p.End();
        m_tone.Stop();
        m_pulse.Stop();
        qh::test::RemoveTree(m_dir);
    }

    // Starts n copies side by side and waits for their windows, then for the sink's first
    // blocks on each one's meter (they can take a while after the sink was idle).
    void StartPrograms(int n) {
        m_programs.resize(n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(m_programs[i].Start(m_bin, m_dir + "/p" + std::to_string(i)));
        for (CProgram& p : m_programs)
            ASSERT_TRUE(p.WaitForWindow()) << "no window: " << p.Log();
        for (CProgram& p : m_programs) {
            qh::test::TestWindow shown;
            for (const qh::test::TestWindow& w : qh::test::TestDisplay().Windows(p.pid))
                if (w.id == p.window)
                    shown = w;
            ASSERT_FALSE(shown.id.empty()) << "the window went away: " << p.Log();
            // The copies lie on one another (the display has no window manager): each is read
            // on top.
            ASSERT_EQ(std::system(("xdotool windowraise " + p.window).c_str()), 0);
            ASSERT_TRUE(qh::test::WaitForLitMeter(qh::test::TestDisplay(), shown))
                << "the tone did not reach the meter: " << p.Log();
        }
    }

    qh::test::CSoundServer m_pulse;
    qh::test::CTonePlayer m_tone;
    std::string m_bin;
    std::string m_dir;
    std::vector<CProgram> m_programs;
};

// The frames a WAV file's header declares, after checking that its two sizes agree and that the
// data is all there (a killed program may have written more behind them); -1 when not.
long DeclaredFrames(const std::string& path) {
    qh::test::WavFacts facts;
    std::string why;
    const bool ok = qh::test::CheckWav(path, qh::test::WavEnd::MayGoOn, nullptr, &facts, &why);
    EXPECT_TRUE(ok) << why;
    return ok ? static_cast<long>(facts.frames) : -1;
}

TEST_F(ProgramReliabilityTest, SoundServerKilledMidRecordingEndsItFinishedAndTheWindowGoesOn) {
    StartPrograms(1);
    CProgram& p = m_programs[0];
    ASSERT_TRUE(p.PressEnterAndWaitForTake()) << p.Log();
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    m_pulse.Signal(SIGKILL);
    const double recorded = SecondsSince(started);

    // The user is told: a message box, a second window of the program, comes up.
    std::string box;
    const auto killed = Clock::now();
    while (box.empty() && SecondsSince(killed) < 10.0) {
        for (const std::string& w : p.Windows())
            if (w != p.window)
                box = w;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(box.empty()) << "no message box: " << p.Log();
    const auto title = LinesOf("xdotool getwindowname " + box);
    std::printf("device lost: told %.2f s after the server died (box \"%s\")\n",
                SecondsSince(killed), title.empty() ? "" : title[0].c_str());

    // The recording stopped with a finished file: the header tells every frame on disk, and
    // the readers agree without a word.
    const long frames = DeclaredFrames(p.Take());
    ASSERT_GT(frames, 0) << p.Log();
    EXPECT_EQ(std::uintmax_t(44 + 4 * frames), fs::file_size(p.Take()));
    EXPECT_EQ(qh::test::ReadersDisagree(p.Take(), std::uint64_t(frames)), "");
    const double seconds = frames / kRate;
    std::printf("device lost: %.2f s recorded before the kill, %.2f s in the file\n", recorded,
                seconds);
    EXPECT_GE(seconds, recorded - 1.1);
    EXPECT_LE(seconds, recorded + 0.3);

    // The box goes with Enter; the program stays up without its sound server...
    EXPECT_EQ(std::system(("xdotool windowfocus --sync " + box + " key Return").c_str()), 0);
    for (int i = 0; i < 100 && p.Windows().size() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p.Windows(), std::vector<std::string>{p.window}) << p.Log();
    // (one notice only: the loss of the device is not told a second time)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(p.Windows(), std::vector<std::string>{p.window}) << p.Log();
    EXPECT_EQ(p.WaitForExit(0), -1) << "the program ended: " << p.Log();

    // ...and with a new server on the same socket, a close request still ends it cleanly and
    // its settings are written.
    std::string why;
    ASSERT_TRUE(m_pulse.Restart(&why)) << why;
    fs::remove(p.Ini());
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.WaitForExit(15000), 0) << p.Log();
    const std::string ini = qh::test::ReadFile(p.Ini());
    EXPECT_NE(ini.find("File name=" + p.Take() + "\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MP3=0\n"), std::string::npos) << ini;
}

TEST_F(ProgramReliabilityTest, KilledAtRandomMomentsItLeavesReadableFilesOfTheTimeRecorded) {
    constexpr int kKills = 4;
    StartPrograms(kKills);
    // Seeded so that a failure comes back: one kill within the first second (before or at the
    // first size refresh), one close to the refresh a second in, the others anywhere in 3 s.
    std::mt19937 random(20261222);
    std::vector<double> killAt = {
        std::uniform_real_distribution<double>(0.05, 0.95)(random),
        std::uniform_real_distribution<double>(0.97, 1.08)(random),
        std::uniform_real_distribution<double>(1.1, 2.0)(random),
        std::uniform_real_distribution<double>(2.0, 3.0)(random),
    };
    // Each begins when its file appears; the key presses go one after the other, since each
    // takes the keyboard's focus.
    std::vector<Clock::time_point> started(kKills);
    for (int i = 0; i < kKills; ++i) {
        ASSERT_TRUE(m_programs[i].PressEnterAndWaitForTake()) << m_programs[i].Log();
        started[i] = Clock::now();
    }
    std::vector<double> recorded(kKills, -1.0);
    for (int left = kKills; left > 0;) {
        const auto now = Clock::now();
        for (int i = 0; i < kKills; ++i) {
            if (recorded[i] < 0 && SecondsSince(started[i], now) >= killAt[i]) {
                kill(m_programs[i].pid, SIGKILL);
                recorded[i] = SecondsSince(started[i]);
                --left;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (CProgram& p : m_programs)
        EXPECT_EQ(p.WaitForExit(5000), 128 + SIGKILL);

    std::vector<std::future<std::string>> readers;
    for (const CProgram& p : m_programs) {
        readers.push_back(std::async(std::launch::async, [file = p.Take()] {
            qh::test::WavFacts facts;
            std::string why;
            qh::test::CheckWav(file, qh::test::WavEnd::MayGoOn, nullptr, &facts, &why);
            return facts.frames > 0 ? qh::test::ReadersDisagree(file, facts.frames) : std::string();
        }));
    }
    double worst = 0;
    for (int i = 0; i < kKills; ++i) {
        const std::string said = readers[i].get();
        const std::string file = m_programs[i].Take();
        SCOPED_TRACE(file + ", killed after " + std::to_string(recorded[i]) + " s");
        const long frames = DeclaredFrames(file);
        ASSERT_GE(frames, 0);
        const double seconds = frames / kRate;
        EXPECT_GE(seconds, recorded[i] - 1.1);
        worst = std::max(worst, recorded[i] - seconds);
        if (frames == 0) {
            // Killed before its first block: the header of an empty recording.
            EXPECT_LT(recorded[i], 1.1);
            EXPECT_EQ(qh::test::SoxView(file).frames, "0\n");
            EXPECT_EQ(qh::test::PythonWaveView(file).frames, "0\n");
            continue;
        }
        EXPECT_EQ(said, "");
    }
    std::printf("program kill: %d kills at %.2f, %.2f, %.2f, %.2f s; at most %.2f s short\n",
                kKills, recorded[0], recorded[1], recorded[2], recorded[3], worst);
}

}  // namespace
