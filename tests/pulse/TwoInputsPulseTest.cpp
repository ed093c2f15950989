// Two inputs of a real server recorded into one file: what the computer plays (the monitor of
// "rec", a 1 kHz tone) and a second sink's monitor standing in for the microphone (3 kHz), mixed
// or side by side, and the stand-in removed in the middle of a take.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/PulseWaveIn.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/TestServices.h"
#include "tests/support/WavCheck.h"

using qh::CRecorderState;

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using qh::test::CTestRecorder;

// A tone's amplitude in one channel of interleaved 16-bit frames [from, to), full scale 1.
// Over 10 ms stretches (1 and 3 kHz fill them whole, so neither leaks into the other): the
// second input is resampled by a ratio that moves by a hair on a busy machine (0.2 % is 6 Hz
// at 3 kHz), and a long window would be narrower than that.
double ToneLevelAt(const std::vector<std::int16_t>& pcm, int ch, std::size_t from, std::size_t to,
                 double hz) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2 * kPi * hz * double(i) / kRate;
        re += pcm[2 * i + ch] * std::cos(w);
        im += pcm[2 * i + ch] * std::sin(w);
    }
    return 2 * std::sqrt(re * re + im * im) / double(to - from) / 32768.0;
}

double ToneLevel(const std::vector<std::int16_t>& pcm, int ch, std::size_t from, std::size_t to,
                 double hz) {
    constexpr std::size_t kWindow = 441;
    double sum = 0;
    int n = 0;
    for (std::size_t w = from; w + kWindow <= to; w += kWindow, ++n)
        sum += ToneLevelAt(pcm, ch, w, w + kWindow, hz);
    return n > 0 ? sum / n : 0.0;
}

class TwoInputsPulse : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_SERVICE(qh::test::PulseAudioAvailable);
        std::string why;
        ASSERT_TRUE(m_server.Start(&why)) << why;
        m_micModule = m_server.AddNullSink("mic", "Microphone Stand-in");
        ASSERT_GE(m_micModule, 0);
        // Half scale, -6 dB, each. The tone into "rec" is judged unbroken, so its player has
        // room to spare on a busy machine: 100 ms, or on PipeWire the 200 ms at which the graph
        // plays it whole.
        const bool pipewire = qh::test::CSoundServer::Kind() == "pipewire";
        ASSERT_TRUE(pipewire ? m_toneRec.Start(m_server.Dir(), 1000.0, 0.5, 60, &why)
                             : m_toneRec.Start(m_server.Dir(), "rec", 1000.0, 0.5, 60, &why))
            << why;
        ASSERT_TRUE(m_toneMic.Start(m_server.Dir(), "mic", 3000.0, 0.5, 60, &why)) << why;
        m_driver = std::make_unique<qh::CPulseWaveInDriver>();
    }
    void TearDown() override {
        m_toneRec.Stop();
        m_toneMic.Stop();
        m_server.Stop();
    }

    // Starts a take from "rec.monitor" with "mic.monitor" also recorded.
    void StartTake(CTestRecorder& rec, qh::TwoInputMode mode, const std::string& file) {
        ASSERT_TRUE(rec.InitState());
        const int first = rec.m_pWaveIn->FindDevice("rec.monitor");
        ASSERT_GT(first, 0);
        rec.m_nDeviceId = first;
        std::snprintf(rec.m_szSecondDeviceName, sizeof(rec.m_szSecondDeviceName), "%s",
                      "mic.monitor");
        rec.m_twoInputs = mode;
        rec.PrepareCapture();
        ASSERT_FALSE(rec.m_bSecondMissing);
        EXPECT_STREQ(rec.m_szSecondOpenName, "Monitor of Microphone Stand-in");
        ASSERT_EQ(rec.m_pWaveIn->Open(first), 0);
        ASSERT_EQ(rec.StartRecording(file.c_str()), CRecorderState::StartResult::Started);
        ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
    }

    // The client of each record stream on the server ("pactl list short source-outputs": index,
    // source, client, ...).
    std::vector<std::string> RecordingClients() {
        std::vector<std::string> clients;
        std::istringstream lines(m_server.Pactl("list short source-outputs"));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string index, source, client;
            if (fields >> index >> source >> client)
                clients.push_back(client);
        }
        return clients;
    }

    static bool WaitForFrames(CTestRecorder& rec, std::int64_t frames) {
        for (auto until = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < until;) {
            if (rec.m_nFramesWritten.load() >= frames)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Stops the take and returns the file's samples, checked whole.
    std::vector<std::int16_t> Finish(CTestRecorder& rec, const std::string& path) {
        rec.StopRecording();
        rec.m_pWaveIn->Stop();
        rec.m_pWaveIn->Close();
        std::string why;
        EXPECT_TRUE(qh::test::CheckWav(path, qh::test::WavEnd::Exact, nullptr, nullptr, &why))
            << why;
        return qh::test::Samples16(qh::test::ReadBytes(path), 44);
    }

    qh::test::CSoundServer m_server;
    qh::test::CTonePlayer m_toneRec, m_toneMic;
    int m_micModule = -1;
    std::unique_ptr<qh::CPulseWaveInDriver> m_driver;
};

TEST_F(TwoInputsPulse, MixedAndSideBySidePutEachToneWhereTheySay) {
    struct Row {
        qh::TwoInputMode mode;
        const char* name;
        double level[2][2];  // [channel][1 kHz, 3 kHz]
    };
    const Row rows[] = {
        // Both in both channels at -12 dB.
        {qh::TwoInputMode::Mix, "mixed", {{0.25, 0.25}, {0.25, 0.25}}},
        // Each input's mono sum alone in its channel.
        {qh::TwoInputMode::Split, "side by side", {{0.5, 0.0}, {0.0, 0.5}}},
    };
    for (const Row& r : rows) {
        qh::test::CScratchFolder dir;
        CTestRecorder rec(*m_driver);
        StartTake(rec, r.mode, dir.File("take"));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(WaitForFrames(rec, 5 * kRate)) << r.name;
        // Two record streams of one client: one connection to the server, one thread of its.
        const std::vector<std::string> clients = RecordingClients();
        ASSERT_EQ(clients.size(), 2u) << r.name;
        EXPECT_EQ(clients[0], clients[1]) << r.name;
        const std::vector<std::int16_t> pcm = Finish(rec, dir.File("take.wav"));
        ASSERT_GE(pcm.size(), std::size_t(5 * kRate * 2)) << r.name;
        // The last second: both players have long been running, and the two inputs have been
        // held in step for seconds.
        const std::size_t to = pcm.size() / 2, from = to - kRate;
        const double hz[2] = {1000.0, 3000.0};
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < 2; ++t) {
                double lowest = 1.0;
                for (std::size_t w = from; w + 441 <= to; w += 441)
                    lowest = std::min(lowest, ToneLevelAt(pcm, ch, w, w + 441, hz[t]));
                EXPECT_NEAR(ToneLevel(pcm, ch, from, to, hz[t]), r.level[ch][t], 0.02)
                    << r.name << ": channel " << ch << ", " << hz[t] << " Hz; lowest in 10 ms "
                    << lowest;
            }
        EXPECT_TRUE(rec.InputsLost().empty()) << r.name;
    }
}

TEST_F(TwoInputsPulse, SecondInputRemovedMidTakeLeavesTheFirstUnbrokenAndTheFileWhole) {
    qh::test::CScratchFolder dir;
    CTestRecorder rec(*m_driver);
    StartTake(rec, qh::TwoInputMode::Split, dir.File("take"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitForFrames(rec, 2 * kRate));
    // Its player first: the server would move a player of a removed sink onto the default
    // one, and its tone would start up in the first input.
    m_toneMic.Stop();
    ASSERT_TRUE(m_server.Unload(m_micModule));
    for (auto until = std::chrono::steady_clock::now() + 15s;
         rec.InputsLost().empty() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    const auto lost = rec.InputsLost();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].first, 1);
    EXPECT_EQ(lost[0].second, "Monitor of Microphone Stand-in");
    // The take goes on with the first input.
    const std::int64_t atLoss = rec.m_nFramesWritten.load();
    ASSERT_TRUE(WaitForFrames(rec, atLoss + 2 * kRate));
    EXPECT_EQ(rec.m_bRecording.load(), 1);
    EXPECT_EQ(rec.LostCalls(), 0);
    const std::vector<std::int16_t> pcm = Finish(rec, dir.File("take.wav"));
    const std::size_t frames = pcm.size() / 2;

    // The first input's tone, from where it came in to the end, in every 10 ms: no gap, no
    // frame twice (which would break the sine's level over a window).
    std::size_t start = 0;
    while (start < frames && std::abs(pcm[2 * start]) < 8000)
        ++start;
    ASSERT_LT(start + kRate, frames);
    start += 441;
    int broken = 0;
    std::size_t firstBroken = 0;
    for (std::size_t w = start; w + 441 <= frames - 441; w += 441) {
        const double level = ToneLevelAt(pcm, 0, w, w + 441, 1000.0);
        if (std::abs(level - 0.5) > 0.03 && broken++ == 0)
            firstBroken = w;
    }
    std::string around;
    for (std::size_t w = firstBroken >= 1764 ? firstBroken - 1764 : 0;
         broken > 0 && w < firstBroken + 2205 && w + 441 <= frames; w += 441)
        around += " " + std::to_string(ToneLevelAt(pcm, 0, w, w + 441, 1000.0));
    EXPECT_EQ(broken, 0) << broken << " windows, the first at frame " << firstBroken << " of "
                         << frames << "; levels around it:" << around;
    // Silence where the gone input was, at the end.
    for (std::size_t i = frames - kRate / 2; i < frames; ++i)
        ASSERT_EQ(pcm[2 * i + 1], 0) << "frame " << i;
}

}  // namespace
