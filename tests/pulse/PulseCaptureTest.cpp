// The sound-server driver against a private server of the test's own (PulseAudio or PipeWire,
// as QH_TEST_SOUND says): the list of sources and monitors, recording what a sink plays,
// a named source that is unplugged mid-recording, the default input changed mid-recording,
// and a source found again by its name when the list's order changed. What every backend
// promises (level, pacing, late callbacks, a lost device) is in the table of tests/contract.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "capture/PcmWaveFormat.h"
#include "capture/PulseWaveIn.h"
#include "capture/WaveIn.h"
#include "settings/ProfileStore.h"
#include "state/RecorderSettings.h"
#include "tests/support/BlockLog.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/TestServices.h"
#include "tests/support/ToneCapture.h"
#include "tests/support/WavCheck.h"

using qh::CRecorderState;
using qh::CWaveIn;

using qh::CProfileStore;
using qh::LoadRecorderSettings;
using qh::SaveRecorderSettings;

namespace {

using namespace std::chrono_literals;
using qh::test::CBlockLog;

constexpr int kRate = 44100;
constexpr int kFrames = 2048;
constexpr double kBlockSeconds = double(kFrames) / kRate;
constexpr double kFragmentSeconds = 8192.0 / kRate;
constexpr auto kFirstBlockTimeout = 5s;

// True when the entry was cut on a character boundary: no UTF-8 sequence left unfinished.
bool EndsOnCharacter(const std::string& s) {
    std::size_t i = s.size();
    std::size_t cont = 0;
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++cont;
    }
    if (i == 0)
        return cont == 0;
    const unsigned char lead = static_cast<unsigned char>(s[i - 1]);
    const std::size_t need = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    return cont == need;
}

TEST(PulseDeviceNames, CutToTheFieldOnACharacterBoundary) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Monitor of Null Output", "Monitor of Null Output"},
        {"Monitor of Built-in Audio Analog Stereo", "Monitor of Built-in Audio Analo"},
        {"Moniteur de Sortie numérique très", "Moniteur de Sortie numérique t"},
        // "é" spans bytes 30 and 31: it goes whole.
        {"abcdefghijklmnopqrstuvwxyz0123é", "abcdefghijklmnopqrstuvwxyz0123"},
    };
    for (const auto& c : cases) {
        const std::string cut = qh::CutDeviceName(c.text, MAXPNAMELEN - 1);
        EXPECT_EQ(cut, c.expected) << c.text;
        EXPECT_LE(cut.size(), 31u);
        EXPECT_TRUE(EndsOnCharacter(cut)) << c.text;
    }
}

// Refused before the server is asked, so no server is needed.
TEST(PulseDevices, OpenRefusesWhatItCannotCapture) {
    qh::CPulseWaveInDriver driver;
    auto pcm = [](int bits, int channels) {
        return qh::PcmWaveFormat<WAVEFORMATEX>(kRate, bits, channels);
    };
    WAVEFORMATEX floatTag = pcm(16, 2);
    floatTag.wFormatTag = 3;
    const WAVEFORMATEX cases[] = {pcm(12, 2), pcm(16, 1), floatTag};
    for (const auto& f : cases) {
        HWAVEIN hwi = reinterpret_cast<HWAVEIN>(1);
        EXPECT_EQ(driver.Open(&hwi, 0, &f, nullptr, 0), WAVERR_BADFORMAT);
        EXPECT_EQ(hwi, nullptr);
    }
}

class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_SERVICE(qh::test::PulseAudioAvailable);
        std::string why;
        ASSERT_TRUE(m_server.Start(&why)) << why;
    }
    void TearDown() override {
        if (m_waveIn) {
            m_waveIn->Stop();
            m_waveIn->Close();
        }
        m_toneRec.Stop();
        m_toneOther.Stop();
        m_server.Stop();
    }

    int AddOtherSink() {
        const int module = m_server.AddNullSink("other", "Second Output");
        EXPECT_GE(module, 0);
        return module;
    }

    void Play(qh::test::CTonePlayer& tone, const std::string& sink, double frequency,
              double amplitude) {
        std::string why;
        ASSERT_TRUE(tone.Start(m_server.Dir(), sink, frequency, amplitude, 30, &why)) << why;
    }

    // The list index of a source by its server name, or -1.
    int IndexOf(const std::string& source) {
        const auto devices = m_driver->Devices();
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].source == source)
                return static_cast<int>(i);
        return -1;
    }

    void MakeDriver(qh::PulseDriverOptions options = {}) {
        m_driver = std::make_unique<qh::CPulseWaveInDriver>(options);
        m_waveIn = std::make_unique<CWaveIn>(*m_driver);
    }

    void StartCapture(int device, int maxBlocks = 600) {
        m_log = std::make_unique<CBlockLog>(kFrames, maxBlocks);
        ASSERT_TRUE(qh::test::StartToneCapture(*m_waveIn, *m_log, device, 16));
    }

    // The first block from `from` on that carries the tone, once the next one has come too.
    int WaitForLevel(float level, std::size_t from = 0) {
        return qh::test::WaitForTone(*m_log, level, kFirstBlockTimeout, from);
    }

    void ExpectTone(std::size_t first, std::size_t count, double frequency, double amplitude) {
        qh::test::ExpectTone(*m_log, first, count, frequency, amplitude, 0.01);
    }

    qh::test::CSoundServer m_server;
    qh::test::CTonePlayer m_toneRec, m_toneOther;
    std::unique_ptr<qh::CPulseWaveInDriver> m_driver;
    std::unique_ptr<CWaveIn> m_waveIn;
    std::unique_ptr<CBlockLog> m_log;
};

TEST_F(PulseCapture, ListNamesTheDefaultThenEverySourceAndIsReadAfresh) {
    MakeDriver();
    const int before = m_waveIn->GetNumDevs();
    ASSERT_GE(before, 2);
    EXPECT_STREQ(m_waveIn->GetDeviceName(0), "Default input");
    EXPECT_STREQ(m_waveIn->GetDeviceKey(0), "");
    const int rec = IndexOf("rec.monitor");
    ASSERT_GT(rec, 0);
    EXPECT_STREQ(m_waveIn->GetDeviceName(rec), "Monitor of Null Output");

    // Plugged in while the list was not looked at: there the next time it is read.
    const int module =
        m_server.AddNullSink("other", "Sortie numérique très longue de la carte");
    ASSERT_GE(module, 0);
    EXPECT_EQ(IndexOf("other.monitor"), -1);
    const int after = m_waveIn->GetNumDevs();
    EXPECT_GT(after, before);
    const int other = IndexOf("other.monitor");
    ASSERT_GT(other, 0);
    const std::string name = m_waveIn->GetDeviceName(other);
    EXPECT_EQ(name.rfind("Monitor of Sortie num", 0), 0u) << name;
    EXPECT_LE(name.size(), 31u);
    EXPECT_TRUE(EndsOnCharacter(name)) << name;
    EXPECT_STREQ(m_waveIn->GetDeviceKey(other), "other.monitor");
    EXPECT_EQ(m_waveIn->FindDevice("other.monitor"), other);
    EXPECT_EQ(m_waveIn->FindDevice("no.such.source"), -1);
    WAVEINCAPSA caps;
    EXPECT_EQ(m_driver->GetDevCaps(static_cast<UINT>(after), &caps), MMSYSERR_BADDEVICEID);
}

TEST_F(PulseCapture, MonitorRecordsWhatItsSinkPlaysInRealTimeWithNoLoss) {
    AddOtherSink();
    Play(m_toneRec, "rec", 1000.0, 0.25);
    Play(m_toneOther, "other", 440.0, 0.5);
    MakeDriver();
    m_waveIn->GetNumDevs();
    const int other = IndexOf("other.monitor");
    ASSERT_GT(other, 0);
    StartCapture(other);
    const int first = WaitForLevel(0.4f);
    ASSERT_GE(first, 0) << "no tone within " << kFirstBlockTimeout.count() << " s";
    const std::size_t from = first + 3, count = 40;
    ASSERT_TRUE(m_log->WaitForBlocks(from + count + 1, 5s));
    // The other sink's tone, not the default's.
    ExpectTone(from, count, 440.0, 0.5);
    EXPECT_NEAR(m_log->SecondsBetween(from, from + count), count * kBlockSeconds,
                kFragmentSeconds + 0.05 * count * kBlockSeconds);
    EXPECT_EQ(m_waveIn->GetLostFrames(), 0u);
    EXPECT_EQ(m_log->lostNotices, 0);
}

TEST_F(PulseCapture, NamedSourceUnpluggedEndsTheStreamAsLost) {
    const int module = AddOtherSink();
    Play(m_toneOther, "other", 440.0, 0.5);
    MakeDriver();
    m_waveIn->GetNumDevs();
    const int other = IndexOf("other.monitor");
    ASSERT_GT(other, 0);
    StartCapture(other);
    ASSERT_GE(WaitForLevel(0.4f), 0);
    const auto unplugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_server.Unload(module));

    // Told at once, and not moved to another source behind the user's back.
    EXPECT_TRUE(m_log->WaitForLoss(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - unplugged, 1s);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m_log->lostNotices, 1);
    EXPECT_EQ(m_log->blocksAfterLoss, 0);
    EXPECT_EQ(m_waveIn->Start(), 1);
    m_waveIn->Stop();
    m_waveIn->Close();
    EXPECT_EQ(m_waveIn->m_bOpen, 0);
}

TEST_F(PulseCapture, DefaultInputFollowsTheDesktopAndTheSwitchIsAccountedFor) {
    AddOtherSink();
    Play(m_toneRec, "rec", 1000.0, 0.5);
    Play(m_toneOther, "other", 440.0, 0.25);
    MakeDriver();
    StartCapture(0);
    const int first = WaitForLevel(0.4f);
    ASSERT_GE(first, 0);
    const std::size_t from = first + 2;
    ASSERT_TRUE(m_log->WaitForBlocks(from + 10, 3s));
    ASSERT_TRUE(m_server.SetDefaultSource("other.monitor"));

    // The stream moves with the default: the other sink's tone comes in, no loss notice.
    std::size_t switched = 0;
    for (auto until = std::chrono::steady_clock::now() + 8s;
         switched == 0 && std::chrono::steady_clock::now() < until;) {
        const std::size_t n = m_log->Blocks();
        if (n > from + 12 && m_log->Peak(n - 1, 1, 0) < 0.3f && m_log->Peak(n - 1, 1, 0) > 0.2f)
            switched = n - 1;
        else
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(switched, 0u) << "the recording did not move to the new default";
    const std::size_t settled = switched + 2, count = 30;
    ASSERT_TRUE(m_log->WaitForBlocks(settled + count + 1, 5s));
    ExpectTone(settled, count, 440.0, 0.25);
    EXPECT_EQ(m_log->lostNotices, 0);

    // Whatever the server did not deliver at the switch is counted: delivered plus lost
    // frames account for the time that passed.
    const double elapsed = m_log->SecondsBetween(from, settled + count);
    const double delivered = (settled + count - from) * kBlockSeconds;
    const double lost = double(m_waveIn->GetLostFrames()) / kRate;
    EXPECT_NEAR(delivered + lost, elapsed, kFragmentSeconds + 0.15)
        << "delivered " << delivered << " s, lost " << lost << " s";
}

// A server held up for a second and a half: whatever it then never delivers is counted, so
// delivered and lost frames together account for the time that passed.
TEST_F(PulseCapture, ServerHeldUpIsAccountedForToTheFrame) {
    Play(m_toneRec, "rec", 1000.0, 0.5);
    MakeDriver();
    StartCapture(0);
    const int first = WaitForLevel(0.25f);
    ASSERT_GE(first, 0);
    const std::size_t from = first + 2;
    ASSERT_TRUE(m_log->WaitForBlocks(from + 5, 3s));
    m_server.Signal(SIGSTOP);
    std::this_thread::sleep_for(1500ms);
    m_server.Signal(SIGCONT);
    const std::size_t count = 80;
    ASSERT_TRUE(m_log->WaitForBlocks(from + count + 1, 10s));
    const double elapsed = m_log->SecondsBetween(from, from + count);
    const double lost = double(m_waveIn->GetLostFrames()) / kRate;
    EXPECT_GT(m_log->LongestGap(from, count), 1.2);
    EXPECT_NEAR(count * kBlockSeconds + lost, elapsed, kFragmentSeconds + 0.15)
        << "lost " << lost << " s";
    EXPECT_EQ(m_log->lostNotices, 0);
}

TEST_F(PulseCapture, SourceFoundByNameAfterTheOrderChanged) {
    const int first = AddOtherSink();
    MakeDriver();
    m_waveIn->GetNumDevs();
    const int was = IndexOf("other.monitor");
    ASSERT_GT(was, 0);
    // Unplugged and plugged in again after another: its place in the list is not the old one.
    ASSERT_TRUE(m_server.Unload(first));
    ASSERT_GE(m_server.AddNullSink("third", "Third Output"), 0);
    ASSERT_GE(m_server.AddNullSink("other", "Second Output"), 0);
    const int found = m_waveIn->FindDevice("other.monitor");
    ASSERT_GT(found, 0);
    EXPECT_NE(found, was);
    EXPECT_STREQ(m_waveIn->GetDeviceName(found), "Monitor of Second Output");
}

// The recorder on a named source that is unplugged mid-recording: the file is finished, the
// message names the input, and nothing is recorded from another source meanwhile.
TEST_F(PulseCapture, UnpluggedSourceEndsTheRecordingFinishedAndTold) {
    const int module = AddOtherSink();
    Play(m_toneOther, "other", 440.0, 0.5);
    MakeDriver();
    qh::test::CScratchFolder dir;
    qh::test::CTestRecorder rec(*m_driver);
    ASSERT_TRUE(rec.InitState());
    rec.m_pWaveIn->GetNumDevs();
    const int other = IndexOf("other.monitor");
    ASSERT_GT(other, 0);
    rec.PrepareCapture();
    ASSERT_EQ(rec.m_pWaveIn->Open(other), 0);
    ASSERT_EQ(rec.StartRecording(dir.File("take").c_str()), CRecorderState::StartResult::Started);
    ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
    for (auto until = std::chrono::steady_clock::now() + 8s;
         rec.m_nFramesWritten.load() < kRate && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(rec.m_nFramesWritten.load(), kRate);
    ASSERT_TRUE(m_server.Unload(module));

    for (auto until = std::chrono::steady_clock::now() + 5s;
         rec.LostCalls() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(rec.LostCalls(), 1);
    EXPECT_EQ(rec.m_bRecording.load(), 0);
    const auto reasons = rec.StopReasons();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_NE(reasons[0].find("The capture device was lost"), std::string::npos) << reasons[0];
    EXPECT_NE(reasons[0].find("Lost input: Monitor of Second Output."), std::string::npos)
        << reasons[0];

    // A whole WAV file: its sizes say what it holds, and that is the tone.
    qh::test::WavFacts facts;
    std::string why;
    EXPECT_TRUE(qh::test::CheckWav(dir.File("take.wav"), qh::test::WavEnd::Exact, nullptr, &facts,
                                   &why))
        << why;
    const auto bytes = qh::test::ReadBytes(dir.File("take.wav"));
    ASSERT_GT(bytes.size(), 44u + kRate * 4);
    const auto pcm = qh::test::Samples16(bytes, 44);
    int peak = 0;
    for (std::size_t i = pcm.size() / 2; i < pcm.size(); ++i)
        peak = std::max(peak, std::abs(int(pcm[i])));
    EXPECT_NEAR(peak, 0.5 * 32767, 400);
    rec.m_pWaveIn->Stop();
    rec.m_pWaveIn->Close();
}

// A settings file that names a source by the server's name: found again after the list's order
// changed, and when it is gone the default input is opened and the note says which.
TEST_F(PulseCapture, SettingsFindTheSourceByNameOrNameTheFallback) {
    const int module = AddOtherSink();
    ASSERT_GE(m_server.AddNullSink("third", "Third Output"), 0);
    MakeDriver();
    qh::test::CScratchFolder dir;
    const std::string ini = dir.File("quaverhound.ini");
    qh::test::CTestRecorder rec(*m_driver);
    ASSERT_TRUE(rec.InitState());
    CProfileStore store;
    store.SetPath(ini);

    // Chosen in Configuration, saved: the id and, after the six, the name.
    rec.m_pWaveIn->GetNumDevs();
    rec.m_nDeviceId = IndexOf("other.monitor");
    ASSERT_GT(rec.m_nDeviceId, 0);
    std::snprintf(rec.m_szDeviceName, sizeof(rec.m_szDeviceName), "%s",
                  rec.m_pWaveIn->GetDeviceKey(rec.m_nDeviceId));
    const int savedId = rec.m_nDeviceId;
    SaveRecorderSettings(rec, store);
    const auto bytes = qh::test::ReadBytes(ini);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t bitrate = text.find("MP3 bit rate=");
    const std::size_t name = text.find("Device name=other.monitor\n");
    ASSERT_NE(name, std::string::npos) << text;
    EXPECT_GT(name, bitrate) << text;

    // Unplugged and plugged in again: now after "third", so its place changed.
    ASSERT_TRUE(m_server.Unload(module));
    const int again = m_server.AddNullSink("other", "Second Output");
    ASSERT_GE(again, 0);
    qh::test::CTestRecorder next(*m_driver);
    ASSERT_TRUE(next.InitState());
    LoadRecorderSettings(next, store);
    EXPECT_EQ(next.m_nDeviceId, savedId);
    char note[512];
    EXPECT_TRUE(next.FindRememberedInput(note, sizeof(note)));
    EXPECT_STREQ(note, "");
    EXPECT_NE(next.m_nDeviceId, savedId);
    EXPECT_STREQ(next.m_pWaveIn->GetDeviceKey(next.m_nDeviceId), "other.monitor");

    // Gone: the default input, and the note names both.
    ASSERT_TRUE(m_server.Unload(again));
    qh::test::CTestRecorder gone(*m_driver);
    ASSERT_TRUE(gone.InitState());
    LoadRecorderSettings(gone, store);
    EXPECT_FALSE(gone.FindRememberedInput(note, sizeof(note)));
    EXPECT_EQ(gone.m_nDeviceId, 0);
    EXPECT_STREQ(note, "other.monitor is not there; recording from Default input");

    // A file from before the name was kept chooses by the id alone, as always, and from then
    // on the input is remembered by its name.
    std::ofstream(ini) << "[General]\nDevice Id=2\n";
    qh::test::CTestRecorder old(*m_driver);
    ASSERT_TRUE(old.InitState());
    LoadRecorderSettings(old, store);
    EXPECT_TRUE(old.FindRememberedInput(note, sizeof(note)));
    EXPECT_EQ(old.m_nDeviceId, 2);
    const std::string key = old.m_pWaveIn->GetDeviceKey(2);
    ASSERT_NE(key, "");
    EXPECT_EQ(std::string(old.m_szDeviceName), key);
    SaveRecorderSettings(old, store);
    const auto oldBytes = qh::test::ReadBytes(ini);
    const std::string oldText(oldBytes.begin(), oldBytes.end());
    EXPECT_NE(oldText.find("Device name=" + key + "\n"), std::string::npos) << oldText;

    // A name too long for any input: the default input, said so, and the file keeps the name.
    const std::string longName(300, 'x');
    std::ofstream(ini) << "[General]\nDevice Id=2\nDevice name=" << longName << "\n";
    qh::test::CTestRecorder refused(*m_driver);
    ASSERT_TRUE(refused.InitState());
    LoadRecorderSettings(refused, store);
    EXPECT_FALSE(refused.FindRememberedInput(note, sizeof(note)));
    EXPECT_EQ(refused.m_nDeviceId, 0);
    EXPECT_STREQ(note,
                 "The input the settings name could not be used (its name is too long); "
                 "recording from Default input");
    SaveRecorderSettings(refused, store);
    const auto keptBytes = qh::test::ReadBytes(ini);
    const std::string keptText(keptBytes.begin(), keptBytes.end());
    EXPECT_NE(keptText.find("Device Id=2\nDevice name=" + longName + "\n"), std::string::npos)
        << keptText;
}

}  // namespace
