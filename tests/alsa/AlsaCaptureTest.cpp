// The ALSA driver's own cases against a real sound server: the device list, refused formats, a
// server found after the first open, a reader thread held up, Stop and Start, and a server that
// falls silent. What every backend promises (level, pacing, late callbacks, a lost device) is
// in the table of tests/contract.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "capture/AlsaWaveIn.h"
#include "capture/PcmWaveFormat.h"
#include "capture/WaveIn.h"
#include "tests/support/BlockLog.h"
#include "tests/support/Commands.h"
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
// The driver reads the device a period (8192 frames) at a time and hands out every block that
// read completed at once, so any one block may arrive up to a period later than its sound.
constexpr double kBurstSeconds = 8192.0 / kRate;  // 186 ms
constexpr double kAmplitude = 0.5;
// The null sink's stream needs up to about 2 s before the first block arrives.
constexpr auto kFirstBlockTimeout = 5s;

// This process's thread named name (as /proc/self/task shows it), or -1.
pid_t ThreadNamed(const std::string& name) {
    pid_t found = -1;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            if (entry->d_name[0] != '.' && std::getline(comm, line) && line == name)
                found = static_cast<pid_t>(std::atoi(entry->d_name));
        }
        closedir(tasks);
    }
    return found;
}

// Holds one thread up for the given time wherever it is, as the system does to a thread it
// does not schedule: a signal to that thread alone, whose handler sleeps. True once sent.
std::atomic<long> g_holdUpMs{0};
extern "C" void SleepInHandler(int) {
    const long ms = g_holdUpMs.load();
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}
bool HoldUpThread(pid_t tid, std::chrono::milliseconds time) {
    g_holdUpMs = static_cast<long>(time.count());
    struct sigaction action {};
    action.sa_handler = &SleepInHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return tid > 0 && sigaction(SIGUSR2, &action, nullptr) == 0 &&
           syscall(SYS_tgkill, getpid(), tid, SIGUSR2) == 0;
}

TEST(AlsaDevices, DefaultComesFirstAndNamesFit) {
    qh::CAlsaWaveInDriver driver;
    CWaveIn waveIn(driver);
    ASSERT_GE(waveIn.GetNumDevs(), 1);
    EXPECT_STREQ(waveIn.GetDeviceName(0), "default");

    const auto devices = driver.Devices();
    ASSERT_EQ(devices.size(), static_cast<std::size_t>(waveIn.GetNumDevs()));
    EXPECT_EQ(devices[0].pcm, "default");
    for (std::size_t i = 1; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].pcm.rfind("plughw:CARD=", 0), 0u) << devices[i].pcm;
        EXPECT_FALSE(devices[i].name.empty());
    }
    for (std::size_t i = 0; i < devices.size(); ++i)
        EXPECT_LT(std::strlen(waveIn.GetDeviceName(static_cast<int>(i))), 32u);

    WAVEINCAPSA caps;
    EXPECT_EQ(driver.GetDevCaps(static_cast<UINT>(devices.size()), &caps), MMSYSERR_BADDEVICEID);
}

TEST(AlsaDevices, CardEntriesAreNamedByCardAndPcmAndCut) {
    struct Case {
        const char* cardName;
        const char* pcmName;
        const char* expected;
    } cases[] = {
        {"HDA Intel PCH", "ALC892 Analog", "HDA Intel PCH: ALC892 Analog"},
        {"USB Audio Device", "", "USB Audio Device"},
        // Cut to 31 bytes; a space left at the cut goes too.
        {"C-Media USB Headphone Set", "USB Audio", "C-Media USB Headphone Set: USB"},
        {"Carte son intégrée numéro", "Entrée", "Carte son intégrée numéro: E"},
        // A cut never leaves half of a UTF-8 sequence: this "é" spans bytes 30 and 31.
        {"abcdefghijklmnopqrstuvwxyz0123é", "x", "abcdefghijklmnopqrstuvwxyz0123"},
    };
    for (const Case& c : cases) {
        const qh::AlsaDeviceEntry e = qh::MakeCardDeviceEntry("PCH", c.cardName, 3, c.pcmName);
        EXPECT_EQ(e.name, c.expected) << c.cardName;
        EXPECT_LE(e.name.size(), 31u);
        EXPECT_EQ(e.pcm, "plughw:CARD=PCH,DEV=3");
    }
}

WAVEFORMATEX Pcm(int bits, int channels = 2) {
    return qh::PcmWaveFormat<WAVEFORMATEX>(kRate, bits, channels);
}

void NoCallback(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// Refused before any device is touched, so no sound server is needed.
TEST(AlsaDevices, OpenRefusesWhatItCannotCapture) {
    qh::CAlsaWaveInDriver driver;
    WAVEFORMATEXTENSIBLE wrongSubFormat{};
    wrongSubFormat.Format = Pcm(24);
    wrongSubFormat.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wrongSubFormat.Format.cbSize = 22;
    wrongSubFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    wrongSubFormat.SubFormat.Data1 = 3;  // IEEE float
    WAVEFORMATEX floatTag = Pcm(16);
    floatTag.wFormatTag = 3;
    WAVEFORMATEX badAlign = Pcm(16);
    badAlign.nBlockAlign = 2;
    struct Case {
        const char* what;
        const WAVEFORMATEX* format;
        UINT device;
        MMRESULT expected;
    } cases[] = {
        {"12 bits", nullptr, 0, WAVERR_BADFORMAT},
        {"mono", nullptr, 0, WAVERR_BADFORMAT},
        {"float tag", &floatTag, 0, WAVERR_BADFORMAT},
        {"extensible float", &wrongSubFormat.Format, 0, WAVERR_BADFORMAT},
        {"block align", &badAlign, 0, WAVERR_BADFORMAT},
        {"device index", nullptr, 1000, MMSYSERR_BADDEVICEID},
    };
    const WAVEFORMATEX twelve = Pcm(12), mono = Pcm(16, 1), good = Pcm(16);
    cases[0].format = &twelve;
    cases[1].format = &mono;
    cases[5].format = &good;
    for (const Case& c : cases) {
        HWAVEIN hwi = reinterpret_cast<HWAVEIN>(1);
        EXPECT_EQ(driver.Open(&hwi, c.device, c.format, &NoCallback, 0), c.expected) << c.what;
        EXPECT_EQ(hwi, nullptr) << c.what;
    }
}

// A capture through CWaveIn on ALSA device 0, which reaches the fixture's private server.
class AlsaCapture : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_SERVICE(qh::test::PulseAudioAvailable);
        std::string why;
        ASSERT_TRUE(m_pulse.Start(&why)) << why;
    }
    void TearDown() override {
        if (m_waveIn) {
            m_waveIn->Stop();
            m_waveIn->Close();
        }
        m_tone.Stop();
        m_pulse.Stop();
    }

    void PlayTone(int seconds = 20) {
        std::string why;
        ASSERT_TRUE(m_tone.Start(m_pulse.Dir(), 1000.0, kAmplitude, seconds, &why)) << why;
    }

    void StartCapture(int bits, qh::AlsaDriverOptions options = {}, int maxBlocks = 400) {
        m_driver = std::make_unique<qh::CAlsaWaveInDriver>(options);
        m_waveIn = std::make_unique<CWaveIn>(*m_driver);
        m_log = std::make_unique<CBlockLog>(kFrames, maxBlocks);
        ASSERT_TRUE(qh::test::StartToneCapture(*m_waveIn, *m_log, 0, bits));
    }

    // The first block that carries the tone, after which the level is steady.
    int WaitForTone() { return qh::test::WaitForTone(*m_log, kAmplitude / 2, kFirstBlockTimeout); }

    void ExpectTone(std::size_t first, std::size_t count, double tolerance) {
        qh::test::ExpectTone(*m_log, first, count, 1000.0, kAmplitude, tolerance);
    }

    qh::test::CSoundServer m_pulse;
    qh::test::CTonePlayer m_tone;
    std::unique_ptr<qh::CAlsaWaveInDriver> m_driver;
    std::unique_ptr<CWaveIn> m_waveIn;
    std::unique_ptr<CBlockLog> m_log;
};

// ALSA decides what "default" is when it reads its configuration, and whether the sound
// server's plugin is in it depends on whether the server ran then. A server that starts after
// the program must be found by the next open.
TEST(AlsaServerLater, ReopenFindsAServerStartedAfterTheFirstOpen) {
    QH_REQUIRE_SERVICE(qh::test::PulseAudioAvailable);
    qh::test::CSoundServer pulse;
    std::string why;
    ASSERT_TRUE(pulse.Start(&why)) << why;
    pulse.Signal(SIGKILL);  // this process now looks for a server where none runs

    qh::CAlsaWaveInDriver driver;
    CWaveIn waveIn(driver);
    CBlockLog log(kFrames, 50);
    waveIn.SetCallback(&CBlockLog::OnBlock, &log);
    waveIn.SetFormat(kRate, 16, log.block.data(), kFrames);
    if (waveIn.Open(0) == 0)
        GTEST_SKIP() << "\"default\" opens without a sound server here (a sound card answers)";

    ASSERT_TRUE(pulse.Restart(&why)) << why;
    ASSERT_EQ(waveIn.Open(0), 0) << "the server that started since is not found";
    ASSERT_EQ(waveIn.Start(), 0);
    EXPECT_TRUE(log.WaitForBlocks(2, kFirstBlockTimeout));
    waveIn.Stop();
    waveIn.Close();
    pulse.Stop();
}

// A reader thread that the system holds up for longer than the device buffer: through the
// sound server nothing is lost (the server keeps the stream), and the backlog that then comes
// at once must pass the reader and the ring whole.
TEST_F(AlsaCapture, ReaderHeldUpLosesNothingThroughTheServer) {
    PlayTone();
    StartCapture(16);
    const int first = WaitForTone();
    ASSERT_GE(first, 0);
    const std::size_t from = first + 2, count = 80;
    // A few blocks into the run the timing starts from; the device buffer is about 2 s.
    ASSERT_TRUE(m_log->WaitForBlocks(from + 4, 5s));
    ASSERT_TRUE(HoldUpThread(ThreadNamed("qh-alsa-read"), 2500ms));
    ASSERT_TRUE(m_log->WaitForBlocks(from + count + 1, 20s));
    EXPECT_GT(m_log->LongestGap(from, count), 2.2);  // the hold-up fell inside the run
    EXPECT_NEAR(m_log->SecondsBetween(from, from + count), count * kBlockSeconds,
                kBurstSeconds + 0.1);
    EXPECT_EQ(m_waveIn->GetLostFrames(), 0u);
    ExpectTone(from, count, 0.01);
}

TEST_F(AlsaCapture, StopHandsBackAtMostOneBufferAndStartResumes) {
    PlayTone();
    StartCapture(16);
    ASSERT_GE(WaitForTone(), 0);
    ASSERT_EQ(m_waveIn->Stop(), 0);
    const std::size_t atStop = m_log->Blocks();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(m_log->Blocks(), atStop + 1);

    const std::size_t before = m_log->Blocks();
    ASSERT_EQ(m_waveIn->Start(), 0);
    EXPECT_TRUE(m_log->WaitForBlocks(before + 5, kFirstBlockTimeout));
    EXPECT_EQ(m_waveIn->GetLostFrames(), 0u);
}

TEST_F(AlsaCapture, ServerThatFallsSilentEndsTheStream) {
    qh::AlsaDriverOptions options;
    // Longer than the server's start-up silence before the first block.
    options.noDataTimeoutMs = 3000;
    PlayTone();
    StartCapture(16, options);
    ASSERT_TRUE(m_log->WaitForBlocks(3, kFirstBlockTimeout));
    EXPECT_EQ(m_log->lostNotices, 0);
    m_pulse.Signal(SIGSTOP);

    EXPECT_TRUE(m_log->WaitForLoss(10s));
    EXPECT_EQ(m_log->lostNotices, 1);
    // Closing talks to the server once more, and libpulse waits up to 30 s for a server that
    // does not answer; this one wakes up again first.
    m_pulse.Signal(SIGCONT);
    m_waveIn->Stop();
    m_waveIn->Close();
    EXPECT_EQ(m_waveIn->m_bOpen, 0);
}

// The test command's own server: what the capture check program and the recorder reach.
TEST(AlsaSharedServer, CaptureCheckPrintsLevelsAndNoLoss) {
    QH_REQUIRE_SERVICE(qh::test::PulseAudioAvailable);
    // The program sits beside the test executable.
    const std::string bin = qh::test::BinDir();
    int status = -1;
    std::string out =
        qh::test::RunCommand(bin + "/quaverhound-capture-check --seconds 1 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("  0: default\n"), std::string::npos) << out;
    EXPECT_NE(out.find("second 1:  left"), std::string::npos) << out;
    EXPECT_NE(out.find("Lost frames: 0\n"), std::string::npos) << out;

    out = qh::test::RunCommand(bin + "/quaverhound-capture-check --device 99 2>&1", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Unable to open driver in\n"), std::string::npos) << out;
}

}  // namespace
