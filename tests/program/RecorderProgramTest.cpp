// The program itself, end to end: a copy of build/bin/quaverhound with the encoder library and
// a settings file beside it runs on the test display (X, and the headless Wayland compositor:
// each case runs on both) and records from a private PulseAudio
// whose null sink plays a 1 kHz tone. Enter starts, Enter three seconds later stops, a close
// signal ends the program; the file must hold about three seconds of the tone and the settings
// file the six keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Commands.h"
#include "tests/support/Files.h"
#include "tests/support/ProgramWindow.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestDisplay.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/TestServices.h"
#include "tests/support/WavCheck.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qh::test::FirstLineOf;
using qh::test::IsBarColour;
using qh::test::Picture;
using qh::test::PointerStep;
using qh::test::ReadFile;
using qh::test::ReadPpm;
using qh::test::TestDisplay;
using qh::test::TestWindow;
using qh::test::FinishedWavFrames;

bool IsWhite(const unsigned char* p) {
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
}

struct Analysis {
    bool ok = false;
    double seconds = 0.0;
    double frequency = 0.0;  // left channel, from its rising zero crossings
    double rms = 0.0;        // left channel, full scale 1.0
    int quietBlocks = 0;     // 2048-frame stretches without the tone
};

// A 16-bit stereo PCM WAV file at 44100 Hz.
Analysis AnalyseWav(const std::string& path) {
    Analysis a;
    const std::string wav = ReadFile(path);
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0)
        return a;
    // Walk the chunks to "data" (decoders may put others before it).
    std::size_t pos = 12;
    std::uint32_t dataBytes = 0;
    while (pos + 8 <= wav.size()) {
        std::uint32_t size;
        std::memcpy(&size, wav.data() + pos + 4, 4);
        if (wav.compare(pos, 4, "data") == 0) {
            dataBytes = std::min<std::uint32_t>(size, wav.size() - pos - 8);
            pos += 8;
            break;
        }
        pos += 8 + size + (size & 1);
    }
    const std::size_t frames = dataBytes / 4;
    if (frames < 2)
        return a;
    std::vector<float> left(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        std::int16_t s;
        std::memcpy(&s, wav.data() + pos + 4 * i, 2);
        left[i] = s / 32768.0f;
    }
    a.seconds = frames / 44100.0;
    double sum = 0.0, first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < frames; ++i) {
        sum += double(left[i]) * left[i];
        if (left[i - 1] < 0.0f && left[i] >= 0.0f) {
            const double at = double(i - 1) + left[i - 1] / double(left[i - 1] - left[i]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    a.rms = std::sqrt(sum / frames);
    if (crossings >= 2)
        a.frequency = (crossings - 1) * 44100.0 / (last - first);
    for (std::size_t b = 0; b + 2048 <= frames; b += 2048) {
        double s = 0.0;
        for (std::size_t i = b; i < b + 2048; ++i)
            s += double(left[i]) * left[i];
        if (std::sqrt(s / 2048) < 0.1)
            ++a.quietBlocks;
    }
    a.ok = true;
    return a;
}

class RecorderProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_SERVICE(qh::test::DisplayAvailable);
        QH_REQUIRE_DISPLAY_TOOLS();
        std::string why;
        // Our own sound server: nothing else plays into its sink.
        ASSERT_TRUE(m_pulse.Start(&why)) << why;
        // The build's bin folder: named by the test registration, else the one we run from.
        const char* bin = std::getenv("QH_BIN_DIR");
        m_bin = bin != nullptr ? std::string(bin)
                               : fs::read_symlink("/proc/self/exe").parent_path().string();
        ASSERT_TRUE(fs::exists(m_bin + "/quaverhound"));
        m_dir = qh::test::MakeScratchDir("qh-program-test");
        ASSERT_FALSE(m_dir.empty());
        // A copy of the program with its library: its settings file lands beside the copy,
        // never in the build folder.
        for (const char* file : {"quaverhound", "lame_enc.so"})
            fs::copy_file(m_bin + "/" + file, m_dir + "/" + file);
        ASSERT_TRUE(m_tone.Start(m_pulse.Dir(), 1000.0, 0.5, 60, &why)) << why;
    }

    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_scaled)
            TestDisplay().SetScale(1);
        m_tone.Stop();
        m_pulse.Stop();
        qh::test::RemoveTree(m_dir);
    }

    std::string Ini() const { return m_dir + "/quaverhound.ini"; }
    bool Alive() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

    // Starts the copy with extra environment entries (which win over the test's own); true
    // once it runs.
    bool Spawn(const std::vector<std::string>& extraEnv) {
        const std::string exe = m_exe.empty() ? m_dir + "/quaverhound" : m_exe;
        const std::string log = m_dir + "/program.log";
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // Started from elsewhere: the program finds its settings by its own path.
        const int rc = posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << exe;
            return false;
        }
        return true;
    }

    // Starts the copy and returns its window (with an empty id when it did not appear).
    TestWindow Launch(const std::vector<std::string>& extraEnv = {}) {
        if (!Spawn(extraEnv))
            return {};
        const std::string log = m_dir + "/program.log";
        // Our program's window: a display of the test's own, but match the process as well.
        TestWindow window;
        for (int i = 0; i < 600 && window.id.empty(); ++i) {
            for (const TestWindow& w : TestDisplay().Windows(m_pid))
                if (w.title == "Quaverhound")
                    window = w;
            int status = 0;
            if (window.id.empty() && waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                ADD_FAILURE() << "the program ended at start (status " << status
                              << "): " << ReadFile(log);
                return {};
            }
            if (window.id.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (window.id.empty())
            ADD_FAILURE() << "the window did not appear: " << ReadFile(log);
        return window;
    }

    // A real key press into our window, which gets the keyboard first: GTK takes no key events
    // sent to a window without the focus. The display is the test's own, so no other window
    // takes the focus between the two.
    bool PressEnterIn(const TestWindow& w) {
        return TestDisplay().Focus(w) && TestDisplay().Key("Return");
    }

    // Waits up to timeoutMs for the program to end; its exit status, or -1.
    int WaitForExit(int timeoutMs) {
        int status = 0;
        for (int i = 0; i < timeoutMs / 50; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                if (!WIFEXITED(status))
                    ADD_FAILURE() << "ended by a signal: " << ReadFile(m_dir + "/program.log");
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    bool WaitForLitMeter(const TestWindow& window, int scale = 1, int lit = 1) {
        return qh::test::WaitForLitMeter(TestDisplay(), window, scale, lit);
    }

    // Waits up to 20 s until the loudest bin of the spectrum's upper lane (256 bins of 86 Hz
    // at (100, 170), 50 rows high; its highest point) lies below hz: the window shows a new
    // input's sound. True once it does.
    bool WaitForSpectrumPeakBelow(const TestWindow& window, double hz) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            Picture pic;
            int peakX = -1;
            if (TestDisplay().Grab(window.place, &pic))
                for (int y = 170; y < 220 && peakX < 0; ++y)
                    for (int x = 100; x < 356 && peakX < 0; ++x)
                        if (IsWhite(pic.At(x, y)))
                            peakX = x - 100;
            if (peakX >= 0 && peakX * 44100.0 / 512 < hz)
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Runs the program, records about three seconds with Enter, and ends it with SIGTERM.
    // Returns the program's exit status, or -1.
    int RecordThreeSeconds() {
        const std::string log = m_dir + "/program.log";
        const TestWindow window = Launch();
        if (window.id.empty())
            return -1;
        EXPECT_TRUE(WaitForLitMeter(window))
            << "the tone did not reach the meter: " << ReadFile(log);
        // Nothing but the main window: no message box (say, about the capture device) waits.
        for (const TestWindow& w : TestDisplay().Windows(m_pid))
            EXPECT_EQ(w.id, window.id) << "a second window is open, '" << w.title
                                       << "': " << ReadFile(log);
        // The take lasts from the first press to the second. The window keeps the keyboard
        // in between (the display is the test's own): giving it the keyboard again would put the
        // second press later by what that costs (under sway, 0.5 to 0.9 s of asking the tree).
        using Clock = std::chrono::steady_clock;
        EXPECT_TRUE(PressEnterIn(window));
        const auto started = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ExpectNamedThreads();
        EXPECT_TRUE(TestDisplay().Key("Return"));
        m_pressedFor = std::chrono::duration<double>(Clock::now() - started).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(m_pid, SIGTERM);
        const int rc = WaitForExit(15000);
        if (m_pid > 0)
            ADD_FAILURE() << "the program did not end after SIGTERM";
        return rc;
    }

    // While a recording runs, every thread of ours carries its name; the UI thread keeps the
    // program's, which a window list or a process list shows.
    void ExpectNamedThreads() {
        std::multiset<std::string> names;
        const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(tasks, ec)) {
            std::string name = ReadFile(task.path().string() + "/comm");
            while (!name.empty() && name.back() == '\n')
                name.pop_back();
            names.insert(name);
        }
        std::string all;
        for (const std::string& n : names)
            all += n + " ";
        SCOPED_TRACE("threads: " + all);
        const std::string main = ReadFile(tasks + "/" + std::to_string(m_pid) + "/comm");
        EXPECT_EQ(main, "quaverhound\n");
        for (const char* ours : {"qh-display", "qh-writer", "qh-capture"})
            EXPECT_GE(names.count(ours), 1u) << ours;
    }

    // The program's visible windows other than window (their display ids), waited for up to
    // timeoutMs until there is at least one.
    std::vector<std::string> OtherWindows(const TestWindow& window, int timeoutMs) {
        std::vector<std::string> others;
        for (int i = 0; i <= timeoutMs / 100 && others.empty(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (const TestWindow& w : TestDisplay().Windows(m_pid))
                if (w.id != window.id)
                    others.push_back(w.id);
        }
        return others;
    }

    // A close request while a message box waits for the user: the program ends as usual, with
    // its settings written.
    void ExpectSignalEndsItUnderTheBox(const TestWindow& window, const std::string& file) {
        const std::string log = m_dir + "/program.log";
        // Up to 15 s, as the screen tests allow a dialog on a loaded machine.
        ASSERT_FALSE(OtherWindows(window, 15000).empty()) << "no message box: " << ReadFile(log);
        std::remove(Ini().c_str());
        kill(m_pid, SIGTERM);
        EXPECT_EQ(WaitForExit(10000), 0) << ReadFile(log);
        if (m_pid > 0) {
            ADD_FAILURE() << "the close request was ignored while the box was up";
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        EXPECT_NE(ReadFile(Ini()).find("File name=" + file + "\n"), std::string::npos)
            << "settings written: " << ReadFile(Ini());
    }

    void ExpectSixKeys(const std::string& file, bool mp3) {
        const std::string text = ReadFile(Ini());
        for (const std::string& line :
             {std::string("[General]"), std::string("[Calibrate]"), std::string("Device Id=0"),
              "File name=" + file, std::string(mp3 ? "MP3=1" : "MP3=0"),
              std::string("MP3 bit rate=128"), std::string("Left=0.000000"),
              std::string("Right=0.000000")})
            EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " in\n" << text;
    }

    void ExpectToneOfThreeSeconds(const Analysis& a, double level) const {
        ASSERT_TRUE(a.ok);
        SCOPED_TRACE(testing::Message() << a.seconds << " s (Enter to Enter " << m_pressedFor
                                        << " s), " << a.frequency << " Hz, RMS " << a.rms
                                        << ", quiet blocks " << a.quietBlocks);
        EXPECT_NEAR(a.seconds, 3.0, 0.5);
        EXPECT_NEAR(a.seconds, m_pressedFor, 0.4);
        EXPECT_NEAR(a.frequency, 1000.0, 2.0);
        // A 0.5 sine: RMS 0.354 (LAME scales by 0.95).
        EXPECT_NEAR(a.rms, 0.354 * level, 0.03);
        EXPECT_EQ(a.quietBlocks, 0);
    }

    qh::test::CSoundServer m_pulse;
    qh::test::CTonePlayer m_tone;
    std::string m_bin;
    std::string m_dir;
    std::string m_exe;  // the copy Launch starts, when not the one in m_dir
    pid_t m_pid = -1;
    bool m_scaled = false;
    double m_pressedFor = 0.0;  // seconds from the first Enter to the second
};

// Each format: WAV as it is, MP3 through mpg123, FLAC through the flac tool, which also checks
// its MD5; its STREAMINFO and ffprobe give exactly the frames decoded.
TEST_F(RecorderProgramTest, RecordsThreeSecondsOfToneInEachFormat) {
    struct Format {
        const char* name;
        const char* ext;
    };
    for (const Format f : {Format{"WAV", ".wav"}, Format{"MP3", ".mp3"}, Format{"FLAC", ".flac"}}) {
        SCOPED_TRACE(f.ext);
        const bool mp3 = std::string(f.name) == "MP3";
        const std::string take = m_dir + "/take-" + f.name;
        std::ofstream(Ini()) << "[General]\nFile name=" << take << "\nFormat=" << f.name << "\n";
        EXPECT_EQ(RecordThreeSeconds(), 0) << ReadFile(m_dir + "/program.log");
        const std::string file = take + f.ext;
        ASSERT_TRUE(fs::exists(file)) << ReadFile(m_dir + "/program.log");
        const std::string decoded = m_dir + "/decoded.wav";
        if (mp3) {
            ASSERT_EQ(std::system(("mpg123 -q -w '" + decoded + "' '" + file + "'").c_str()), 0);
            ExpectToneOfThreeSeconds(AnalyseWav(decoded), 0.95);
        } else if (std::string(f.name) == "FLAC") {
            EXPECT_EQ(std::system(("flac -t -s '" + file + "'").c_str()), 0);
            EXPECT_NE(qh::test::RunCommand("metaflac --show-md5sum '" + file + "'"),
                      std::string(32, '0') + "\n");
            ASSERT_EQ(std::system(("flac -d -s -f -o '" + decoded + "' '" + file + "'").c_str()),
                      0);
            const Analysis a = AnalyseWav(decoded);
            ExpectToneOfThreeSeconds(a, 1.0);
            const std::string frames = std::to_string(std::lround(a.seconds * 44100.0));
            EXPECT_EQ(qh::test::RunCommand("metaflac --show-total-samples '" + file + "'"),
                      frames + "\n");
            EXPECT_EQ(qh::test::RunCommand("ffprobe -v error -show_entries stream=duration_ts "
                                           "-of default=nw=1:nk=1 '" +
                                           file + "'"),
                      frames + "\n");
        } else {
            ExpectToneOfThreeSeconds(AnalyseWav(file), 1.0);
        }
        ExpectSixKeys(file, mp3);
        EXPECT_NE(ReadFile(Ini()).find(std::string("Format=") + f.name + "\n"), std::string::npos);
    }
}

// The three format radios stand in one column beside the duration, each label drawn as the
// others are (light on the skin's black) within its own place and none in the gaps between them
// or over the status line; the real pointer on "FLAC" makes the next recording a FLAC file.
TEST_F(RecorderProgramTest, TheFlacRadioStandsBesideTheOthersAndChoosesFlac) {
    const std::string take = m_dir + "/take";
    std::ofstream(Ini()) << "[General]\nFile name=" << take << ".wav\nFormat=WAV\n";
    const TestWindow window = Launch();
    ASSERT_FALSE(window.id.empty());
    ASSERT_TRUE(WaitForLitMeter(window)) << ReadFile(m_dir + "/program.log");
    // The radios' places (x 314, 47 wide): WAV at 63, MP3 at 85, FLAC at 106, 13 high; the
    // labels right of the indicator.
    const struct {
        const char* label;
        int y;
    } radios[] = {{"WAV", 63}, {"MP3", 85}, {"FLAC", 106}};
    Picture pic;
    int ink[3] = {};
    for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_TRUE(TestDisplay().Grab(window.place, &pic));
        for (int i = 0; i < 3; ++i)
            ink[i] = pic.Count(328, radios[i].y, 361, radios[i].y + 13, IsWhite);
        if (ink[0] > 0 && ink[1] > 0 && ink[2] > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(radios[i].label);
        EXPECT_GE(ink[i], 15);
        // The same look: FLAC's four letters take about as much ink as WAV's three.
        EXPECT_GT(ink[i], ink[0] / 2);
        EXPECT_LT(ink[i], ink[0] * 2);
    }
    for (const auto& gap : {std::pair{76, 85}, std::pair{98, 106}, std::pair{119, 120}})
        EXPECT_EQ(pic.Count(314, gap.first, 361, gap.second, IsWhite), 0)
            << "rows " << gap.first << " to " << gap.second;

    ASSERT_TRUE(TestDisplay().Pointer({PointerStep::MoveTo(window.place.x + 320,
                                                           window.place.y + 112),
                                       PointerStep::ClickOf()}));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    EXPECT_TRUE(PressEnterIn(window));
    while (!fs::exists(take + ".flac") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(take + ".flac")) << "the click on FLAC did not choose it";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(TestDisplay().Key("Return"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0);
    EXPECT_EQ(std::system(("flac -t -s '" + take + ".flac'").c_str()), 0);
    EXPECT_FALSE(fs::exists(take + ".wav"));
    for (const char* key : {"Format=FLAC\n", "MP3=0\n"})
        EXPECT_NE(ReadFile(Ini()).find(key), std::string::npos) << ReadFile(Ini());
}

// Every message box gives way to a close request: at start-up (no sound server: "Unable to open
// driver in"), the overwrite question, and a write error (a link to /dev/full, overwritten).
TEST_F(RecorderProgramTest, ACloseRequestEndsTheProgramWhileAMessageBoxIsUp) {
    {
        SCOPED_TRACE("start-up without a sound server");
        const std::string take = m_dir + "/startup.wav";
        std::ofstream(Ini()) << "[General]\nFile name=" << take << "\n";
        const TestWindow window = Launch({"PULSE_SERVER=unix:" + m_dir + "/no-such-server"});
        ASSERT_FALSE(window.id.empty());
        ExpectSignalEndsItUnderTheBox(window, take);
    }
    {
        SCOPED_TRACE("overwrite question");
        const std::string take = m_dir + "/old.wav";
        std::ofstream(take) << "keep me";
        std::ofstream(Ini()) << "[General]\nFile name=" << take << "\n";
        const TestWindow window = Launch();
        ASSERT_FALSE(window.id.empty());
        ASSERT_TRUE(OtherWindows(window, 2500).empty()) << ReadFile(m_dir + "/program.log");
        EXPECT_TRUE(PressEnterIn(window));
        ExpectSignalEndsItUnderTheBox(window, take);
        EXPECT_EQ(ReadFile(take), "keep me");
    }
    {
        SCOPED_TRACE("write error");
        const std::string take = m_dir + "/full.wav";
        ASSERT_EQ(symlink("/dev/full", take.c_str()), 0);
        std::ofstream(Ini()) << "[General]\nFile name=" << take << "\n";
        const TestWindow window = Launch();
        ASSERT_FALSE(window.id.empty());
        EXPECT_TRUE(WaitForLitMeter(window)) << ReadFile(m_dir + "/program.log");
        EXPECT_TRUE(PressEnterIn(window));
        const std::vector<std::string> question = OtherWindows(window, 10000);
        ASSERT_EQ(question.size(), 1u) << "the overwrite question";
        // Yes, by its mnemonic: the default answer is No.
        TestWindow box;
        box.id = question[0];
        EXPECT_TRUE(TestDisplay().Focus(box) && TestDisplay().Key("alt+y"));
        std::vector<std::string> error;
        for (int i = 0; i < 100; ++i) {
            error = OtherWindows(window, 0);
            if (!error.empty() && error != question)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(error.size(), 1u);
        ASSERT_NE(error, question) << "the write error's box: " << ReadFile(m_dir + "/program.log");
        ExpectSignalEndsItUnderTheBox(window, take);
    }
}

// The source suspended by the server for three seconds under a recording: the file is as long
// as the take, the suspension being silence in it, and the stop says so in a box.
TEST_F(RecorderProgramTest, ASuspendedSourceIsSilenceOfItsLengthInTheFile) {
    const std::string take = m_dir + "/suspended";
    std::ofstream(Ini()) << "[General]\nFile name=" << take << "\nMP3=0\n";
    const TestWindow window = Launch();
    ASSERT_FALSE(window.id.empty());
    EXPECT_TRUE(WaitForLitMeter(window)) << ReadFile(m_dir + "/program.log");
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(PressEnterIn(window));
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    bool ok = false;
    m_pulse.Pactl("suspend-sink rec 1", &ok);
    ASSERT_TRUE(ok);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    m_pulse.Pactl("suspend-sink rec 0", &ok);
    ASSERT_TRUE(ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(TestDisplay().Key("Return"));
    const double pressedFor = std::chrono::duration<double>(Clock::now() - started).count();
    // PulseAudio delivers nothing while the source is suspended, and the program fills the
    // time and says so; PipeWire's suspended null sink goes on delivering silence itself.
    const bool delivered = qh::test::CSoundServer::Kind() == "pipewire";
    if (!delivered)
        EXPECT_FALSE(OtherWindows(window, 10000).empty())
            << "no box tells of the silence: " << ReadFile(m_dir + "/program.log");
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(m_dir + "/program.log");
    const Analysis a = AnalyseWav(take + ".wav");
    ASSERT_TRUE(a.ok);
    SCOPED_TRACE(testing::Message() << a.seconds << " s in the file, " << pressedFor
                                    << " s from Enter to Enter, quiet blocks " << a.quietBlocks);
    EXPECT_NEAR(a.seconds, pressedFor, 0.5);
    // Three seconds are 65 blocks; the server's fragments blur the edges (and PipeWire's
    // player takes a while to come back).
    EXPECT_GE(a.quietBlocks, 50);
    if (!delivered)
        EXPECT_LE(a.quietBlocks, 75);
}

// A Stop on a disk that stalls (a FIFO whose reader reads nothing) leaves the file to finish,
// and then the session ends the program: the window stays up while it waits and the close
// gives up after a bounded time, at once on a second request, and the program ends cleanly.
TEST_F(RecorderProgramTest, ACloseWhileAStopFinishesOnAStalledDiskEndsInBoundedTime) {
    struct Case {
        const char* name;
        int requests;
        int exitWithinMs;  // after the last request
    };
    for (const Case c : {Case{"one request", 1, 12000}, Case{"two requests", 2, 5000}}) {
        SCOPED_TRACE(c.name);
        const std::string take = m_dir + "/stalled.wav";
        std::remove(take.c_str());
        ASSERT_EQ(mkfifo(take.c_str(), 0600), 0);
        // A reader that never reads: the pipe fills, and every write after blocks.
        const int fd = open(take.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::ofstream(Ini()) << "[General]\nFile name=" << take << "\nMP3=0\n";
        const TestWindow window = Launch();
        ASSERT_FALSE(window.id.empty());
        EXPECT_TRUE(WaitForLitMeter(window)) << ReadFile(m_dir + "/program.log");
        EXPECT_TRUE(PressEnterIn(window));
        const std::vector<std::string> question = OtherWindows(window, 10000);
        ASSERT_EQ(question.size(), 1u) << "the overwrite question (the FIFO is there)";
        TestWindow box;
        box.id = question[0];
        EXPECT_TRUE(TestDisplay().Focus(box) && TestDisplay().Key("alt+y"));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_TRUE(PressEnterIn(window));  // Stop: the last seconds wait for the disk
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        kill(m_pid, SIGTERM);
        if (c.requests == 2) {
            // Still there, and live: the window is mapped, the program runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            EXPECT_EQ(WaitForExit(0), -1) << "ended without waiting for the file";
            bool mapped = false;
            for (const TestWindow& w : TestDisplay().Windows(m_pid))
                mapped = mapped || w.id == window.id;
            EXPECT_TRUE(mapped);
            kill(m_pid, SIGTERM);
        }
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitForExit(c.exitWithinMs), 0) << ReadFile(m_dir + "/program.log");
        if (m_pid > 0) {
            ADD_FAILURE() << "the program still waits for the disk";
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        std::printf("%s: ended %.1f s after the last close request\n", c.name,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - asked)
                        .count());
        close(fd);
    }
}

// A portable copy in a folder it cannot write: the settings that came with it are read, and
// saved (with all they held) in the configuration folder instead.
TEST_F(RecorderProgramTest, ACopyInAReadOnlyFolderReadsTheSettingsBesideIt) {
    const std::string ro = m_dir + "/ro";
    fs::create_directory(ro);
    for (const char* file : {"quaverhound", "lame_enc.so"})
        fs::copy_file(m_dir + "/" + file, ro + "/" + file);
    std::ofstream(ro + "/quaverhound.ini")
        << "; came with the copy\n[General]\nFile name=" << m_dir << "/mine.wav\nMP3 bit rate=64\n";
    // Root writes through any mode bits; only a read-only mount stops it.
    if (mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{ro};
    ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    m_exe = ro + "/quaverhound";
    const std::string config = m_dir + "/config";
    ASSERT_FALSE(Launch({"XDG_CONFIG_HOME=" + config}).id.empty());
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(m_dir + "/program.log");
    const std::string text = ReadFile(config + "/quaverhound/quaverhound.ini");
    for (const std::string& line :
         {std::string("; came with the copy\n"), "File name=" + m_dir + "/mine.wav\n",
          std::string("MP3 bit rate=64\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// Settings that cannot be saved anywhere (the copy in a read-only folder, its configuration
// folder there too), closed while recording: the close finishes the file before it says that
// the save failed, and that box gives way to a close request; a close that is itself a request
// (SIGTERM) shows no box and ends, the failure in the program's output.
TEST_F(RecorderProgramTest, AFailedSaveAtCloseHoldsNeitherTheFileNorTheExit) {
    const std::string log = m_dir + "/program.log";
    const std::string ro = m_dir + "/ro";
    fs::create_directory(ro);
    for (const char* file : {"quaverhound", "lame_enc.so"})
        fs::copy_file(m_dir + "/" + file, ro + "/" + file);
    const std::string take = m_dir + "/closing";
    std::ofstream(ro + "/quaverhound.ini") << "[General]\nFile name=" << take << "\n";
    // Root writes through any mode bits; only a read-only mount stops it.
    if (mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{ro};
    ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    m_exe = ro + "/quaverhound";
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + ro + "/config"};

    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "the close glyph");
        const std::string file = take + ".wav";
        std::remove(file.c_str());
        const TestWindow window = Launch(env);
        ASSERT_FALSE(window.id.empty());
        EXPECT_TRUE(WaitForLitMeter(window)) << ReadFile(log);
        ASSERT_TRUE(PressEnterIn(window));
        // Recording: the file grows past its header.
        for (int i = 0; i < 100 && (!fs::exists(file) || fs::file_size(file) < 44 + 4 * 8192); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(fs::exists(file) && fs::file_size(file) >= 44 + 4 * 8192) << ReadFile(log);
        if (bySignal) {
            kill(m_pid, SIGTERM);
        } else {
            ASSERT_TRUE(TestDisplay().Pointer(
                {PointerStep::MoveTo(window.place.x + 443, window.place.y + 11),
                 PointerStep::Pause(50), PointerStep::ClickOf()}));
            ASSERT_EQ(OtherWindows(window, 15000).size(), 1u) << "the box: " << ReadFile(log);
            // Under the box the file is whole already, and stays as it is.
            const long frames = FinishedWavFrames(file);
            EXPECT_GT(frames, 0) << "the recording still runs under the box";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(FinishedWavFrames(file), frames);
            kill(m_pid, SIGTERM);
        }
        EXPECT_EQ(WaitForExit(10000), 0) << ReadFile(log);
        if (m_pid > 0) {
            ADD_FAILURE() << "the close request did not end the program";
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        EXPECT_GT(FinishedWavFrames(file), 0);
        EXPECT_NE(ReadFile(log).find("Unable to save the settings"), std::string::npos)
            << ReadFile(log);
    }
}

// A text pixel of the status line, past where "Ready" ends: a longer status shows there.
bool IsLight(const unsigned char* p) {
    return p[0] > 128 && p[1] > 128 && p[2] > 128;
}

// The input stops delivering under the program (the server stopped, or a suspended sink):
// nothing comes, and the window must not show the last level and spectrum as live. The bars fall,
// the spectrum empties and the status line says so (its text reaches past "Ready"), and all comes
// back with the sound.
TEST_F(RecorderProgramTest, AnInputThatStopsDeliveringShowsNoLevelUntilSoundComesAgain) {
    const std::string log = m_dir + "/program.log";
    std::ofstream(Ini()) << "[General]\nFile name=" << m_dir << "/quiet.wav\n";
    const TestWindow window = Launch();
    ASSERT_FALSE(window.id.empty());
    struct Look {
        int bars = -1, trace = -1, status = -1;
    };
    auto look = [&] {
        Look l;
        Picture pic;
        if (!TestDisplay().Grab(window.place, &pic))
            return l;
        l.bars = pic.Count(400, 25, 450, 320, IsBarColour);
        l.trace = pic.Count(100, 170, 356, 270, IsWhite);
        // The status line: (11, 120), 363 x 31; "Ready" ends within its first 60 pixels.
        l.status = pic.Count(80, 120, 370, 150, IsLight);
        return l;
    };
    auto waitFor = [&](const char* what, const std::function<bool(const Look&)>& done) {
        Look l;
        for (int i = 0; i < 150; ++i) {
            l = look();
            if (done(l))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << what << ": bars " << l.bars << ", trace " << l.trace << ", status "
                      << l.status << "\n"
                      << ReadFile(log);
        return false;
    };
    // Live: the tone on the meter and in the spectrum. (The status line may then tell of frames
    // the stop cost, so only the silent look asks it.)
    auto live = [](const Look& l) { return l.bars > 500 && l.trace > 50; };
    auto silent = [](const Look& l) { return l.bars == 0 && l.trace == 0 && l.status > 30; };
    ASSERT_TRUE(waitFor("the tone on the meter", live));

    struct Stop {
        const char* name;
        std::function<bool()> stop, resume;
    };
    bool ok = false;
    std::vector<Stop> stops = {{"the server stopped", [&] { return m_pulse.Signal(SIGSTOP), true; },
                                [&] { return m_pulse.Signal(SIGCONT), true; }}};
    // PipeWire keeps a suspended sink's monitor running on silence: there it is no stop.
    if (qh::test::CSoundServer::Kind() == "pulseaudio")
        stops.push_back({"the sink suspended",
                         [&] { return m_pulse.Pactl("suspend-sink rec 1", &ok), ok; },
                         [&] { return m_pulse.Pactl("suspend-sink rec 0", &ok), ok; }});
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        ASSERT_TRUE(stop.stop());
        EXPECT_TRUE(waitFor("nothing shown from the input", silent));
        ASSERT_TRUE(stop.resume());
        // A player whose sink was suspended may have given up meanwhile: the tone anew.
        m_tone.Stop();
        std::string why;
        ASSERT_TRUE(m_tone.Start(m_pulse.Dir(), 1000.0, 0.5, 60, &why)) << why;
        EXPECT_TRUE(waitFor("the tone again", live));
    }

    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(log);
}

// With no settings file the path offered is the user's music folder, as start-up hands it to
// the window; at close it is what the settings file keeps.
TEST_F(RecorderProgramTest, AFirstStartOffersTheMusicFolder) {
    const std::string home = m_dir + "/home";
    fs::create_directories(home + "/.config");
    fs::create_directories(home + "/Muziek");
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Muziek\"\n";
    const TestWindow window = Launch({"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    ASSERT_FALSE(window.id.empty());
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0);
    const std::string text = ReadFile(Ini());
    const std::string line = "File name=" + home + "/Muziek/Song001.wav\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST_F(RecorderProgramTest, ScaleFactorTwoScalesTheWholeWindowAndItsZones) {
    std::ofstream(Ini()) << "[General]\nFile name=" << m_dir << "/hidpi\n";
    // X: GDK_SCALE=2 for the program; Wayland: the compositor's output at scale 2.
    m_scaled = true;
    const TestWindow window = Launch(TestDisplay().SetScale(2));
    ASSERT_FALSE(window.id.empty());
    // The sink's first blocks on the meter, at its place at scale 2.
    EXPECT_TRUE(WaitForLitMeter(window, 2, 2001)) << ReadFile(m_dir + "/program.log");

    const qh::test::ScreenRect at = window.place;
    EXPECT_EQ(at.width, 912);
    EXPECT_EQ(at.height, 646);
    ASSERT_GE(at.x, 0);
    ASSERT_GE(at.y, 0);

    // The spectrum (256 x 100 at (100, 170)) drawn whole, its last bins too.
    auto spectrumShown = [](const Picture& p) {
        return p.Count(200, 340, 712, 540, IsWhite) > 400 &&
               p.Count(690, 340, 712, 540, IsWhite) > 0;
    };
    Picture pic;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         TestDisplay().Grab(at, &pic) && !spectrumShown(pic) &&
         std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(pic.width, 912);

    // Everything at twice its place: the close glyph (12 x 12 at (437, 5))...
    EXPECT_GT(pic.Count(874, 10, 898, 34, IsWhite), 30);
    // ...the meter (400, 25)-(450, 320), lit by the tone, and no meter left at its 1x place...
    EXPECT_GT(pic.Count(800, 50, 900, 640, IsBarColour), 2000);
    EXPECT_EQ(pic.Count(400, 25, 450, 320, IsBarColour), 0);
    // ...and the spectrum (256 x 100 at (100, 170)), whose last bins are not cut off.
    EXPECT_GT(pic.Count(200, 340, 712, 540, IsWhite), 400);
    EXPECT_GT(pic.Count(690, 340, 712, 540, IsWhite), 0);

    // The close zone still lies on its glyph: a click there ends the program.
    EXPECT_TRUE(TestDisplay().Pointer(
        {PointerStep::MoveTo(at.x + 880, at.y + 16), PointerStep::Pause(50), PointerStep::ClickOf()}));
    EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(m_dir + "/program.log");
}


// The skin through the real pointer and keys, the compositor's or the X server's: each case
// starts the program, does what a user would, and must end it (a close through the skin saves
// the settings and exits 0).
TEST_F(RecorderProgramTest, TheSkinClosesMovesAndOpensItsMenusUnderTheRealPointer) {
    // Silence, as at a desktop with nothing playing: nothing but the user's input wakes the
    // program's event loop then.
    m_tone.Stop();
    struct Case {
        const char* name;
        // Does it; returns false when the display refused a step.
        std::function<bool(const TestWindow& w)> act;
        std::vector<std::string> env = {};  // for the program, beside the test's own
    };
    auto at = [](const TestWindow& w, int x, int y) {
        return PointerStep::MoveTo(w.place.x + x, w.place.y + y);
    };
    const Case cases[] = {
        {"the close glyph",
         [&](const TestWindow& w) {
             return TestDisplay().Pointer({at(w, 443, 11), PointerStep::Pause(50),
                                           PointerStep::ClickOf()});
         }},
        {"a double click on the logo",
         [&](const TestWindow& w) {
             return TestDisplay().Pointer({at(w, 8, 8), PointerStep::Pause(50),
                                           PointerStep::ClickOf(), PointerStep::Pause(40),
                                           PointerStep::ClickOf()});
         }},
        {"Close in the logo's menu, which opens at the pointer",
         [&](const TestWindow& w) {
             return TestDisplay().Pointer({at(w, 8, 8), PointerStep::Pause(50),
                                           PointerStep::ClickOf(3), PointerStep::Pause(600),
                                           at(w, 8 + 30, 8 + 12), PointerStep::Pause(100),
                                           PointerStep::ClickOf()});
         }},
        {"the close glyph, first click after the meter's menu closed with Escape",
         [&](const TestWindow& w) {
             // The menu opens at the pointer, over the meter's right half.
             auto menuShown = [&] {
                 Picture pic;
                 const qh::test::ScreenRect area{w.place.x + 425, w.place.y + 215, 25, 60};
                 return TestDisplay().Grab(area, &pic) && pic.Count(0, 0, 25, 60, IsWhite) > 1000;
             };
             EXPECT_FALSE(menuShown());
             const bool opened = TestDisplay().Pointer({at(w, 420, 200), PointerStep::Pause(50),
                                                        PointerStep::ClickOf(3),
                                                        PointerStep::Pause(600)});
             EXPECT_TRUE(menuShown()) << "the meter's menu opened";
             const bool escaped = TestDisplay().Key("Escape");
             std::this_thread::sleep_for(std::chrono::milliseconds(400));
             EXPECT_FALSE(menuShown()) << "the menu closed";
             EXPECT_TRUE(Alive());
             return opened && escaped &&
                    TestDisplay().Pointer({at(w, 443, 11), PointerStep::Pause(50),
                                           PointerStep::ClickOf()});
         }},
        {"the close glyph after a drag of a plain part moved the window",
         [&](const TestWindow& w) {
             const bool dragged = TestDisplay().Pointer(
                 {at(w, 30, 10), PointerStep::Pause(50), PointerStep::Press(),
                  PointerStep::Pause(100), at(w, 60, 30), PointerStep::Pause(50), at(w, 100, 50),
                  PointerStep::Pause(50), at(w, 130, 70), PointerStep::Pause(100),
                  PointerStep::Release(), PointerStep::Pause(200)});
             TestWindow moved = w;
             for (const TestWindow& now : TestDisplay().Windows(m_pid))
                 if (now.id == w.id)
                     moved = now;
             EXPECT_EQ(moved.place.x - w.place.x, 100) << "moved by the pointer's way";
             EXPECT_EQ(moved.place.y - w.place.y, 60);
             return dragged && TestDisplay().Pointer({at(moved, 443, 11), PointerStep::Pause(50),
                                                      PointerStep::ClickOf()});
         }},
        {"the close glyph after the minimize glyph asked the desktop to minimise the window",
         [&](const TestWindow& w) {
             // Neither test display shows a minimised window: X has no window manager to act
             // on the request, xdg-shell has no minimised state and sway ignores the request.
             // Under Wayland the request itself is in the program's protocol log.
             const std::string log = m_dir + "/program.log";
             const char kRequest[] = ".set_minimized(";
             EXPECT_EQ(ReadFile(log).find(kRequest), std::string::npos) << "before the click";
             const bool clicked = TestDisplay().Pointer(
                 {at(w, 428, 10), PointerStep::Pause(50), PointerStep::ClickOf()});
             if (qh::test::OnWayland()) {
                 bool asked = false;
                 for (int i = 0; i < 40 && !asked; ++i) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                     asked = ReadFile(log).find(kRequest) != std::string::npos;
                 }
                 EXPECT_TRUE(asked) << "no xdg_toplevel.set_minimized after the click";
             }
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             EXPECT_TRUE(Alive());
             return clicked && TestDisplay().Pointer({at(w, 443, 11), PointerStep::Pause(50),
                                                      PointerStep::ClickOf()});
         },
         // The client's side of the protocol, on its standard error (nothing under X).
         {"WAYLAND_DEBUG=client"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(Ini()) << "[General]\nFile name=" << m_dir << "/skin\n";
        fs::remove(Ini() + ".done");
        const TestWindow window = Launch(c.env);
        ASSERT_FALSE(window.id.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // Focused as a user's click would leave it: keys reach the window and its menus.
        ASSERT_TRUE(TestDisplay().Focus(window));
        EXPECT_TRUE(c.act(window));
        EXPECT_EQ(WaitForExit(10000), 0) << ReadFile(m_dir + "/program.log");
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        ExpectSixKeys(m_dir + "/skin", false);
    }
}


// No sound server: the capture device cannot open and a box says so, over the window (shown
// before the window was on screen, it came up beneath it) and answering Enter; the program
// carries on.
TEST_F(RecorderProgramTest, WithoutASoundServerTheBoxComesUpOverTheWindow) {
    std::ofstream(Ini()) << "[General]\nFile name=" << m_dir << "/nosound\n";
    const TestWindow window = Launch({"PULSE_SERVER=unix:" + m_dir + "/no-such-server"});
    ASSERT_FALSE(window.id.empty());
    std::vector<TestWindow> shown;
    for (int i = 0; i < 100 && shown.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = TestDisplay().Windows(m_pid);
    }
    ASSERT_EQ(shown.size(), 2u) << ReadFile(m_dir + "/program.log");
    const TestWindow box = shown.back();
    EXPECT_NE(box.id, window.id) << "the box is on top, not '" << box.title << "'";
    EXPECT_EQ(box.title, "quaverhound");
    // Over the window, inside its edges.
    const qh::test::ScreenRect b = box.place, w = window.place;
    EXPECT_GT(b.x, w.x);
    EXPECT_GT(b.y, w.y);
    EXPECT_LT(b.x + b.width, w.x + w.width);
    EXPECT_LT(b.y + b.height, w.y + w.height);

    ASSERT_TRUE(TestDisplay().Focus(box));
    EXPECT_TRUE(TestDisplay().Key("Return"));
    for (int i = 0; i < 40 && shown.size() > 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = TestDisplay().Windows(m_pid);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, window.id);
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(m_dir + "/program.log");
}

// The input the settings chose is saved by the server's name: an older file that gives only
// its place gets the name of the input that was opened, and a name too long for any input
// stays in the file as it was, with its place, while the default input records.
TEST_F(RecorderProgramTest, TheSettingsNameTheInputThatWasOpenedAndKeepARefusedName) {
    const std::string log = m_dir + "/program.log";
    const std::string sources = m_pulse.Pactl("list short sources");
    const std::string take = m_dir + "/named.wav";
    {
        SCOPED_TRACE("an input by its place alone");
        std::ofstream(Ini()) << "[General]\nDevice Id=1\nFile name=" << take << "\n";
        ASSERT_FALSE(Launch().id.empty());
        kill(m_pid, SIGTERM);
        EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(log);
        const std::string text = ReadFile(Ini());
        EXPECT_NE(text.find("Device Id=1\n"), std::string::npos) << text;
        const std::size_t at = text.find("Device name=");
        ASSERT_NE(at, std::string::npos) << text;
        const std::size_t from = at + std::strlen("Device name=");
        const std::string name = text.substr(from, text.find('\n', from) - from);
        EXPECT_FALSE(name.empty()) << text;
        EXPECT_NE(sources.find("\t" + name + "\t"), std::string::npos)
            << name << " is no source of the server:\n"
            << sources;
    }
    {
        SCOPED_TRACE("a name too long for any input");
        const std::string stored = "[General]\nDevice Id=1\nDevice name=" + std::string(300, 'x') +
                                   "\nFile name=" + take + "\n";
        std::ofstream(Ini()) << stored;
        ASSERT_FALSE(Launch().id.empty());
        kill(m_pid, SIGTERM);
        EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(log);
        const std::string text = ReadFile(Ini());
        EXPECT_EQ(text.substr(0, stored.size()), stored);
    }
}

// What the computer plays, recorded as a user would: a second output plays 440 Hz while the
// default one plays 1 kHz; "Monitor of Second Output" is chosen in the Configuration dialog
// (the meter's menu, the list, OK: real keys through the display server), and the file holds
// the second output's tone at its level, and the settings its source's name.
TEST_F(RecorderProgramTest, AMonitorChosenInConfigurationRecordsWhatItsOutputPlays) {
    const std::string log = m_dir + "/program.log";
    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=other rate=44100 "
                          "channels=2 \"sink_properties='device.description=\\\"Second "
                          "Output\\\"'\" >/dev/null"),
              0);
    qh::test::CSinkTone other;
    std::string why;
    ASSERT_TRUE(other.Start(m_dir, "other", 440.0, 0.5, 60, &why)) << why;

    const std::string take = m_dir + "/monitor";
    std::ofstream(Ini()) << "[General]\nFile name=" << take << "\nMP3=0\n";
    const TestWindow window = Launch();
    ASSERT_FALSE(window.id.empty());
    EXPECT_TRUE(WaitForLitMeter(window)) << ReadFile(log);
    ASSERT_TRUE(TestDisplay().Focus(window));
    // The meter's menu opens at the pointer; its third entry is "Configuration".
    ASSERT_TRUE(TestDisplay().Pointer(
        {PointerStep::MoveTo(window.place.x + 420, window.place.y + 200), PointerStep::Pause(50),
         PointerStep::ClickOf(3), PointerStep::Pause(600)}));
    for (const char* key : {"Down", "Down", "Down", "Return"})
        ASSERT_TRUE(TestDisplay().Key(key));
    const std::vector<std::string> dialogs = OtherWindows(window, 5000);
    ASSERT_EQ(dialogs.size(), 1u) << "no Configuration dialog: " << ReadFile(log);
    TestWindow dialog;
    for (const TestWindow& w : TestDisplay().Windows(m_pid))
        if (w.id == dialogs[0])
            dialog = w;
    EXPECT_EQ(dialog.title, "Configuration");
    ASSERT_TRUE(TestDisplay().Focus(dialog));
    // The list has the keyboard first: End picks its last entry, the sink added last; then past
    // the pre-record choice and the two of "Also record" to OK, which Return presses.
    for (const char* key : {"End", "Tab", "Tab", "Tab", "Tab", "Return"}) {
        ASSERT_TRUE(TestDisplay().Key(key));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int i = 0; i < 50 && TestDisplay().Windows(m_pid).size() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(TestDisplay().Windows(m_pid).size(), 1u) << "the dialog did not close";
    // Saved at OK: the chosen source by the server's name.
    EXPECT_NE(ReadFile(Ini()).find("Device name=other.monitor\n"), std::string::npos)
        << ReadFile(Ini());

    // The source's first fragment (the spectrum's peak moves down from 1 kHz to 440 Hz), then
    // three seconds. The window keeps the keyboard between the two presses, as in
    // RecordThreeSeconds, and the take is checked against the time between them.
    EXPECT_TRUE(WaitForSpectrumPeakBelow(window, 700.0)) << ReadFile(log);
    using Clock = std::chrono::steady_clock;
    EXPECT_TRUE(PressEnterIn(window));
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(TestDisplay().Key("Return"));
    const double pressedFor = std::chrono::duration<double>(Clock::now() - started).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(log);
    other.Stop();

    const Analysis a = AnalyseWav(take + ".wav");
    ASSERT_TRUE(a.ok) << ReadFile(log);
    SCOPED_TRACE(testing::Message() << a.seconds << " s (Enter to Enter " << pressedFor
                                    << " s), " << a.frequency << " Hz, RMS " << a.rms
                                    << ", quiet blocks " << a.quietBlocks);
    EXPECT_NEAR(a.seconds, pressedFor, 0.5);
    // The second output's tone, not the default's 1 kHz, at its level (0.5 sine: RMS 0.354).
    EXPECT_NEAR(a.frequency, 440.0, 2.0);
    EXPECT_NEAR(a.rms, 0.354, 0.03);
    EXPECT_EQ(a.quietBlocks, 0);
    EXPECT_NE(ReadFile(Ini()).find("Device name=other.monitor\n"), std::string::npos)
        << ReadFile(Ini());
}

// A compositor that offers no seat at all (weston's headless backend has neither keyboard nor
// pointer): the program crashed in its first modal run. It must come up, run its meter and end
// cleanly on a close request. The case is the same for either table, so it runs in the
// Wayland one, on a weston of its own.
TEST_F(RecorderProgramTest, RunsOnACompositorWithoutAnySeat) {
    if (!qh::test::OnWayland())
        GTEST_SKIP() << "a Wayland case: it runs as RunsOnACompositorWithoutAnySeat.wayland";
    if (std::system("command -v weston >/dev/null 2>&1") != 0) {
        if (qh::test::ServicesRequired())
            FAIL() << "weston is missing";
        GTEST_SKIP() << "weston is missing";
    }
    const std::string runtime = m_dir + "/weston";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::string socket = runtime + "/wayland-seatless";
    const std::string start = "XDG_RUNTIME_DIR='" + runtime +
                              "' exec weston --no-config --backend=headless-backend.so "
                              "--use-pixman --width=1024 --height=768 --idle-time=0 "
                              "--socket=wayland-seatless >'" + runtime + "/weston.log' 2>&1";
    const pid_t weston = fork();
    ASSERT_GE(weston, 0);
    if (weston == 0) {
        execl("/bin/sh", "sh", "-c", start.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stopWeston{weston};
    for (int i = 0; i < 100 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(socket)) << ReadFile(runtime + "/weston.log");

    std::ofstream(Ini()) << "[General]\nFile name=" << m_dir << "/seatless\n";
    ASSERT_TRUE(Spawn({"WAYLAND_DISPLAY=" + socket, "GDK_BACKEND=wayland", "DISPLAY="}));
    // Nothing tells from outside when the window is up on weston; the program catches SIGTERM
    // once its start-up runs (a slow sanitizer build takes seconds to get there), and its
    // window follows at once.
    auto catchesTerm = [&] {
        std::istringstream status(ReadFile("/proc/" + std::to_string(m_pid) + "/status"));
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
        return 0ull;
    };
    for (int i = 0; i < 300 && Alive() && !catchesTerm(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(Alive()) << ReadFile(m_dir + "/program.log");
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(m_dir + "/program.log");
    ExpectSixKeys(m_dir + "/seatless", false);
}

}  // namespace

namespace {

// Where the sound of a finished WAV file is: the first and one past the last frame with a
// sample above the level (magnitude 1036, -30 dBFS), and the frames in all; false when the
// file is not finished or holds no sound.
struct SSoundSpan {
    long first = -1;
    long end = -1;
    long frames = -1;
};
SSoundSpan SoundIn(const std::string& path) {
    SSoundSpan span;
    span.frames = FinishedWavFrames(path);
    if (span.frames <= 0)
        return span;
    const std::string wav = ReadFile(path);
    for (long k = 0; k < span.frames; ++k) {
        std::int16_t s[2];
        std::memcpy(s, wav.data() + 44 + 4 * k, 4);
        if (std::abs(s[0]) > 1036 || std::abs(s[1]) > 1036) {
            if (span.first < 0)
                span.first = k;
            span.end = k + 1;
        }
    }
    return span;
}

// Start on sound, through the real window and server: Enter arms, nothing is written while
// the input is silent, and each of three bursts of tone becomes a file of its own (named as
// later parts are) that begins at least a second before the burst's first sample (nothing is
// kept before Record) and ends the release after its last one.
TEST_F(RecorderProgramTest, BurstsOfSoundBecomeTakesWithTheirOnsetAndRelease) {
    m_tone.Stop();
    const std::string take = m_dir + "/Song001";
    std::ofstream(Ini()) << "[General]\nFile name=" << take
                         << "\nMP3=0\nStart on sound=1\nSound level=-30\nRelease=2\n";
    const std::string log = m_dir + "/program.log";
    const TestWindow window = Launch();
    ASSERT_FALSE(window.id.empty());
    // What the sink still held of the fixture's tone has played out: the meter stays dark for
    // a second on end.
    const auto quietBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (auto darkSince = std::chrono::steady_clock::now();;) {
        Picture pic;
        const auto now = std::chrono::steady_clock::now();
        if (!TestDisplay().Grab(window.place, &pic) ||
            pic.Count(400, 25, 450, 320, IsBarColour) > 0)
            darkSince = now;
        else if (now - darkSince >= std::chrono::seconds(1))
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), quietBy) << "the meter stays lit";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(PressEnterIn(window));
    // Armed, the record square (7 x 7 at (110, 80)) is a red outline: 24 red pixels round a
    // black middle, neither dark nor lit whole as it blinks while recording.
    auto armedSquare = [&] {
        Picture pic;
        return TestDisplay().Grab(window.place, &pic) &&
               pic.Count(110, 80, 117, 87, [](const unsigned char* p) {
                   return p[0] > 200 && p[1] < 60 && p[2] < 60;
               }) == 24;
    };
    const std::vector<std::string> files = {take + ".wav", take + "-2.wav", take + "-3.wav"};
    auto finished = [](const std::string& file) {
        // The take ends the release after its sound: the file holds that much after it.
        const SSoundSpan s = SoundIn(file);
        return s.first >= 0 && s.frames - s.end >= 2 * 44100;
    };
    auto waitFor = [](const std::function<bool()>& done, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    };
    // Armed over silence: no file until the sound comes (two seconds of it, as the kept
    // second before a take fills).
    EXPECT_TRUE(waitFor(armedSquare, 10000)) << "the record square does not show armed";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(files[0])) << "a file was opened before any sound";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        qh::test::CTonePlayer burst;
        std::string why;
        ASSERT_TRUE(burst.Start(m_dir, 1000.0, 0.5, 1, &why)) << why;
        // The burst's take ends 2 s after its sound and the file is finished then.
        ASSERT_TRUE(waitFor([&] { return finished(file); }, 30000)) << ReadFile(log);
        burst.Stop();
        // The next burst comes over a second after this take ended, beyond the kept second
        // (one within it would begin where this one ended; the core tests show that).
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const SSoundSpan s = SoundIn(file);
        EXPECT_GE(s.first, 44100) << "less than a second kept before the burst";
        EXPECT_NEAR(static_cast<double>(s.end - s.first) / 44100, 1.0, 0.3) << "the whole burst";
        EXPECT_EQ(s.frames - s.end, 2 * 44100) << "the file ends the release after the sound";
    }
    EXPECT_TRUE(waitFor(armedSquare, 10000)) << "not armed again after the takes";
    EXPECT_TRUE(PressEnterIn(window));  // disarms
    EXPECT_TRUE(waitFor([&] { return !armedSquare(); }, 10000)) << "Enter did not disarm";
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(log);
    EXPECT_FALSE(fs::exists(take + "-4.wav"));
}

}  // namespace

namespace {

// A start time a minute or so ahead, "New file every" minute and "Stop after" two minutes,
// through the real window and server with the counting signal playing: the take starts when
// the time comes (its file appears then, beginning with the kept second before it), goes on in
// a second file after a minute and a third after two, and the recorder stops by itself; the
// files joined are one unbroken count. About three minutes of real time.
TEST_F(RecorderProgramTest, AStartTimeSplitsAndStopsWithoutABreakInTheSound) {
    m_tone.Stop();
    std::string why;
    ASSERT_TRUE(m_tone.StartCounting(m_pulse.Dir(), 240, &why)) << why;
    using Clock = std::chrono::system_clock;
    // The next minute that leaves the program 15 s to start.
    const std::time_t now = Clock::to_time_t(Clock::now());
    std::time_t due = (now + 15) / 60 * 60 + 60;
    std::tm local{};
    localtime_r(&due, &local);
    char startAt[8];
    std::snprintf(startAt, sizeof(startAt), "%02d:%02d", local.tm_hour, local.tm_min);
    const std::string take = m_dir + "/Show";
    std::ofstream(Ini()) << "[General]\nFile name=" << take << "\nMP3=0\nStart at=" << startAt
                         << "\nSplit every=1\nStop after=2\n";
    const std::string log = m_dir + "/program.log";
    const TestWindow window = Launch();
    ASSERT_FALSE(window.id.empty());
    ASSERT_TRUE(PressEnterIn(window));
    const std::vector<std::string> files = {take + ".wav", take + "-2.wav", take + "-3.wav"};
    // The first file appears when the time comes, not before.
    const auto until = Clock::from_time_t(due) + std::chrono::seconds(30);
    while (!fs::exists(files[0]) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double appeared =
        std::chrono::duration<double>(Clock::now() - Clock::from_time_t(due)).count();
    ASSERT_TRUE(fs::exists(files[0])) << ReadFile(log);
    EXPECT_GE(appeared, -0.05) << "the take started before its time";
    EXPECT_LT(appeared, 2.0) << "the take started late";
    // The recorder stops by itself two minutes on, the third file then holding the second
    // the first began before the time. (A file being written agrees with its header after
    // each sync: it is read once the program has ended.)
    const auto end = Clock::now() + std::chrono::seconds(180);
    while (FinishedWavFrames(files[2]) < 44100 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadFile(log);
    std::vector<std::int16_t> joined;
    std::vector<long> lengths;
    for (const std::string& file : files) {
        lengths.push_back(FinishedWavFrames(file));
        ASSERT_GT(lengths.back(), 0) << file << ": " << ReadFile(log);
        const std::vector<std::int16_t> part = qh::test::Samples16(qh::test::ReadBytes(file), 44);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(lengths[0], 60L * 44100) << "a minute per file";
    EXPECT_EQ(lengths[1], 60L * 44100);
    // Stop after counts from the time; the first file began a second before it.
    EXPECT_EQ(lengths[2], 44100L);
    std::uint64_t k0 = 0;
    EXPECT_TRUE(qh::test::IsCountingRun(joined, &k0, &why)) << why;
    EXPECT_FALSE(fs::exists(take + "-4.wav"));
}

}  // namespace
