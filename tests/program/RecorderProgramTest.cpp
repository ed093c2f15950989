// The program itself, end to end: a copy of build/bin/quaverhound with the encoder library and
// a settings file beside it runs on the test display and records from a private PulseAudio
// whose null sink plays a 1 kHz tone. Enter starts, Enter three seconds later stops, a close
// signal ends the program; the file must hold about three seconds of the tone and the settings
// file the six keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/alsa/PulseFixture.h"
#include "tests/support/TestServices.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first line a shell command prints, or "" when it fails.
std::string FirstLineOf(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return "";
    char line[256] = {};
    const bool got = std::fgets(line, sizeof(line), p) != nullptr;
    const int rc = pclose(p);
    if (!got || rc != 0)
        return "";
    line[std::strcspn(line, "\r\n")] = '\0';
    return line;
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
    const std::string wav = ReadText(path);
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
        std::string why;
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
            if (qh::test::ServicesRequired())
                FAIL() << "xdotool is missing";
            GTEST_SKIP() << "xdotool is missing";
        }
        // Our own sound server: nothing else plays into its sink.
        ASSERT_TRUE(m_pulse.Start(&why)) << why;
        // The build's bin folder: named by the test registration, else the one we run from.
        const char* bin = std::getenv("QH_BIN_DIR");
        m_bin = bin != nullptr ? std::string(bin)
                               : fs::read_symlink("/proc/self/exe").parent_path().string();
        ASSERT_TRUE(fs::exists(m_bin + "/quaverhound"));
        char tmpl[] = "/tmp/qh-program-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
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
        m_tone.Stop();
        m_pulse.Stop();
        std::error_code ec;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ec);
    }

    std::string Ini() const { return m_dir + "/quaverhound.ini"; }

    // Runs the program, records about three seconds with Enter, and ends it with SIGTERM.
    // Returns the program's exit status, or -1.
    // Starts the copy with extra environment entries and returns its window's id, or "".
    std::string Launch(const std::vector<std::string>& extraEnv = {}) {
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
            return "";
        }
        // Our program's window: other tests on the shared display show windows of that title.
        // Asked again and again rather than with --sync: a window that goes away while xdotool
        // walks the tree ends that search with an X error.
        std::string window;
        for (int i = 0; i < 600 && window.empty(); ++i) {
            window = FirstLineOf(Search() + " --all --name '^Quaverhound$' 2>/dev/null");
            int status = 0;
            if (window.empty() && waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                ADD_FAILURE() << "the program ended at start (status " << status
                              << "): " << ReadText(log);
                return "";
            }
            if (window.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (window.empty())
            ADD_FAILURE() << "the window did not appear: " << ReadText(log);
        return window;
    }

    std::string Search() const {
        return "xdotool search --onlyvisible --pid " + std::to_string(m_pid);
    }

    // Waits up to timeoutMs for the program to end; its exit status, or -1.
    int WaitForExit(int timeoutMs) {
        int status = 0;
        for (int i = 0; i < timeoutMs / 50; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                if (!WIFEXITED(status))
                    ADD_FAILURE() << "ended by a signal: " << ReadText(m_dir + "/program.log");
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    int RecordThreeSeconds() {
        const std::string log = m_dir + "/program.log";
        const std::string window = Launch();
        if (window.empty())
            return -1;
        const std::string search = Search();
        // A real key press (XTest) into our window, which gets the keyboard first: GTK takes
        // no key events sent to a window without the focus. The test runs alone, so no other
        // window takes the focus between the two.
        const std::string enter = "xdotool windowfocus --sync " + window + " key Return";
        // The sink's first block can take a while after it was idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        // Nothing but the main window: no message box (say, about the capture device) waits.
        const std::string others = FirstLineOf(search + " 2>/dev/null | grep -vx " + window);
        EXPECT_EQ(others, "") << "a second window is open: " << ReadText(log);
        EXPECT_EQ(std::system(enter.c_str()), 0);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_EQ(std::system(enter.c_str()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(m_pid, SIGTERM);
        const int rc = WaitForExit(15000);
        if (m_pid > 0)
            ADD_FAILURE() << "the program did not end after SIGTERM";
        return rc;
    }

    void ExpectSixKeys(const std::string& file, bool mp3) {
        const std::string text = ReadText(Ini());
        for (const std::string& line :
             {std::string("[General]"), std::string("[Calibrate]"), std::string("Device Id=0"),
              "File name=" + file, std::string(mp3 ? "MP3=1" : "MP3=0"),
              std::string("MP3 bit rate=128"), std::string("Left=0.000000"),
              std::string("Right=0.000000")})
            EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " in\n" << text;
    }

    static void ExpectToneOfThreeSeconds(const Analysis& a, double level) {
        ASSERT_TRUE(a.ok);
        SCOPED_TRACE(testing::Message() << a.seconds << " s, " << a.frequency << " Hz, RMS "
                                        << a.rms << ", quiet blocks " << a.quietBlocks);
        EXPECT_NEAR(a.seconds, 3.0, 0.5);
        EXPECT_NEAR(a.frequency, 1000.0, 2.0);
        // A 0.5 sine: RMS 0.354 (LAME scales by 0.95).
        EXPECT_NEAR(a.rms, 0.354 * level, 0.03);
        EXPECT_EQ(a.quietBlocks, 0);
    }

    qh::test::CPrivatePulse m_pulse;
    qh::test::CTonePlayer m_tone;
    std::string m_bin;
    std::string m_dir;
    std::string m_exe;  // the copy Launch starts, when not the one in m_dir
    pid_t m_pid = -1;
};

TEST_F(RecorderProgramTest, RecordsThreeSecondsOfToneAsWavAndAsMp3) {
    struct Format {
        bool mp3;
        const char* ext;
    };
    for (const Format f : {Format{false, ".wav"}, Format{true, ".mp3"}}) {
        SCOPED_TRACE(f.ext);
        const std::string take = m_dir + "/take" + (f.mp3 ? "-mp3" : "-wav");
        std::ofstream(Ini()) << "[General]\nFile name=" << take << "\nMP3=" << (f.mp3 ? 1 : 0)
                             << "\n";
        EXPECT_EQ(RecordThreeSeconds(), 0) << ReadText(m_dir + "/program.log");
        const std::string file = take + f.ext;
        ASSERT_TRUE(fs::exists(file)) << ReadText(m_dir + "/program.log");
        if (f.mp3) {
            const std::string decoded = m_dir + "/decoded.wav";
            ASSERT_EQ(std::system(("mpg123 -q -w '" + decoded + "' '" + file + "'").c_str()), 0);
            ExpectToneOfThreeSeconds(AnalyseWav(decoded), 0.95);
        } else {
            ExpectToneOfThreeSeconds(AnalyseWav(file), 1.0);
        }
        ExpectSixKeys(file, f.mp3);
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
    ASSERT_FALSE(Launch({"XDG_CONFIG_HOME=" + config}).empty());
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadText(m_dir + "/program.log");
    const std::string text = ReadText(config + "/quaverhound/quaverhound.ini");
    for (const std::string& line :
         {std::string("; came with the copy\n"), "File name=" + m_dir + "/mine.wav\n",
          std::string("MP3 bit rate=64\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// An RGB picture of a screen area, read from ImageMagick's binary PPM.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
    // Pixels in [x0, x1) x [y0, y1) for which the test holds.
    template <typename Test>
    int Count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = y0; y < y1 && y < height; ++y)
            for (int x = x0; x < x1 && x < width; ++x)
                n += test(At(x, y)) ? 1 : 0;
        return n;
    }
};

bool ReadPpm(const std::string& path, Picture* pic) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> pic->width >> pic->height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || pic->width <= 0 || pic->height <= 0)
        return false;
    pic->rgb.resize(std::size_t(pic->width) * pic->height * 3);
    in.read(reinterpret_cast<char*>(pic->rgb.data()), std::streamsize(pic->rgb.size()));
    return bool(in);
}

bool IsWhite(const unsigned char* p) {
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
}
// The meter's bars run from green to yellow; nothing else on the window is that colour.
bool IsBarColour(const unsigned char* p) {
    return p[1] > 120 && p[2] < 60;
}

// With no settings file the path offered is the user's music folder, as start-up hands it to
// the window; at close it is what the settings file keeps.
TEST_F(RecorderProgramTest, AFirstStartOffersTheMusicFolder) {
    const std::string home = m_dir + "/home";
    fs::create_directories(home + "/.config");
    fs::create_directories(home + "/Muziek");
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Muziek\"\n";
    const std::string window = Launch({"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    ASSERT_FALSE(window.empty());
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitForExit(15000), 0);
    const std::string text = ReadText(Ini());
    const std::string line = "File name=" + home + "/Muziek/Song001.wav\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST_F(RecorderProgramTest, ScaleFactorTwoScalesTheWholeWindowAndItsZones) {
    std::ofstream(Ini()) << "[General]\nFile name=" << m_dir << "/hidpi\n";
    const std::string window = Launch({"GDK_SCALE=2"});
    ASSERT_FALSE(window.empty());
    // The sink's first blocks, then a few meter frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));

    int x = -1, y = -1, w = -1, h = -1;
    {
        std::istringstream geometry(
            FirstLineOf("xdotool getwindowgeometry --shell " + window + " | tr '\\n' ' '"));
        std::string item;
        while (geometry >> item) {
            std::sscanf(item.c_str(), "X=%d", &x);
            std::sscanf(item.c_str(), "Y=%d", &y);
            std::sscanf(item.c_str(), "WIDTH=%d", &w);
            std::sscanf(item.c_str(), "HEIGHT=%d", &h);
        }
    }
    EXPECT_EQ(w, 912);
    EXPECT_EQ(h, 646);
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);

    const std::string shot = m_dir + "/hidpi.ppm";
    ASSERT_EQ(std::system(("import -window root -crop " + std::to_string(w) + "x" +
                           std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                           " +repage -depth 8 '" + shot + "'")
                              .c_str()),
              0);
    Picture pic;
    ASSERT_TRUE(ReadPpm(shot, &pic));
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
    EXPECT_EQ(std::system(("xdotool mousemove --window " + window + " 880 16 click 1").c_str()), 0);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadText(m_dir + "/program.log");
}

}  // namespace
