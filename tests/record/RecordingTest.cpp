// Start and stop of recordings, through the hooks the window implements, against the simulated
// capture device, with the files checked by readers that are not ours (sox, ffprobe, Python).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "capture/SimulatedWaveIn.h"
#include "tests/record/RecordingControlFixture.h"
#include "tests/support/Commands.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/ToldTexts.h"
#include "tests/support/WavCheck.h"

using qh::CRecorderState;

using qh::test::RecordingControlTest;

namespace {

using qh::CSimulatedWaveInDriver;
using qh::SimDeviceConfig;
using qh::SimPacing;
using qh::SimSignal;
using qh::test::CTestRecorder;
using qh::test::IsCountingRun;
using qh::test::ReadBytes;
using qh::test::RunCommand;
using qh::test::Samples16;
using qh::test::CScratchFolder;

TEST_F(RecordingControlTest, ExistingFileIsOnlyOverwrittenOnYes) {
    { std::ofstream(dir.File("take1.wav")) << "precious"; }
    const std::string typed = dir.File("take1");
    EXPECT_EQ(rec.StartRecording(typed.c_str()), CRecorderState::StartResult::Declined);
    ASSERT_EQ(rec.asked.size(), 1u);
    EXPECT_EQ(rec.asked[0], dir.File("take1.wav"));
    EXPECT_STREQ(rec.m_szPath, dir.File("take1.wav").c_str());  // the extension stays applied
    EXPECT_EQ(rec.m_bRecording, 0);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_EQ(ReadBytes(dir.File("take1.wav")).size(), 8u);

    rec.answerYes = true;
    ASSERT_EQ(rec.StartRecording(typed.c_str()), CRecorderState::StartResult::Started);
    EXPECT_EQ(rec.m_bRecording, 1);
    Block(0);
    EXPECT_EQ(rec.StopRecording(), 2048);
    EXPECT_EQ(rec.m_nFramesWritten, 0);
    EXPECT_EQ(ReadBytes(dir.File("take1.wav")).size(), 44u + 8192);
    EXPECT_EQ(rec.StopRecording(), -1);  // nothing runs any more
}

TEST_F(RecordingControlTest, FrameCountGoesPastThirteenAndAHalfHours) {
    ASSERT_EQ(rec.StartRecording(dir.File("long").c_str()), CRecorderState::StartResult::Started);
    // As if 2^31 - 1024 frames had been recorded already: the next block crosses 32 bits.
    rec.m_nFramesWritten = (std::int64_t{1} << 31) - 1024;
    Block(0);
    EXPECT_EQ(rec.m_nFramesWritten, (std::int64_t{1} << 31) + 1024);
    EXPECT_EQ(rec.StopRecording(), (std::int64_t{1} << 31) + 1024);
}

// A path that names no file is refused with a message: no ".wav" lands in a folder or in the
// working directory.
TEST_F(RecordingControlTest, PathsWithoutAFileNameAreRefused) {
    const bool strayBefore = std::filesystem::exists(".wav");
    for (const std::string& typed : {std::string(), dir.Path() + "/", dir.Path() + "/.",
                                     dir.Path() + "/..", dir.Path() + "/.mp3"}) {
        SCOPED_TRACE(typed);
        rec.messages.clear();
        EXPECT_EQ(rec.StartRecording(typed.c_str()), CRecorderState::StartResult::NoFileName);
        ASSERT_EQ(rec.messages.size(), 1u);
        EXPECT_EQ(rec.messages[0], qh::test::told::kNoFileName);
        EXPECT_EQ(rec.m_bRecording, 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    if (!strayBefore) {
        EXPECT_FALSE(std::filesystem::exists(".wav"));
        std::filesystem::remove(".wav");
    }
}

TEST_F(RecordingControlTest, FailedOpensAndLongPaths) {
    EXPECT_EQ(rec.StartRecording(dir.File("missing/take").c_str()),
              CRecorderState::StartResult::OpenFailed);
    // A full disk refuses the header: no recording starts on it (where the system has a device
    // for one).
    EXPECT_EQ(rec.messages[0],
              "Unable to open file, verify your path (No such file or directory).");
    std::size_t failed = 1;
    if (!qh::test::FullDevicePath().empty()) {
        ASSERT_TRUE(qh::test::LinkToFullDevice(dir.File("full.wav")));
        rec.answerYes = true;
        EXPECT_EQ(rec.StartRecording(dir.File("full").c_str()),
                  CRecorderState::StartResult::OpenFailed);
        ASSERT_EQ(rec.messages.size(), 2u);
        EXPECT_EQ(rec.messages[1],
                  "Unable to open file, verify your path (No space left on device).");
        failed = 2;
    }

    const std::string longPath = "/tmp/" + std::string(1016, 'x');  // 1021 characters
    EXPECT_EQ(rec.StartRecording(longPath.c_str()), CRecorderState::StartResult::PathTooLong);
    EXPECT_EQ(rec.StartRecording(std::string(2000, 'y').c_str()),
              CRecorderState::StartResult::PathTooLong);
    EXPECT_EQ(rec.messages.size(), failed + 2);
    EXPECT_EQ(rec.m_bRecording, 0);
}

// What reaches the file saturates, also where the DC correction pushes a sample past full
// scale; the fused conversion and the one after a calibration block agree.
TEST_F(RecordingControlTest, WavSamplesSaturate) {
    const struct {
        float in;
        std::int16_t out;
    } cases[] = {{0.5f, 16383},
                 {-0.5f, -16383},
                 {1.0f, 32767},
                 {-1.0f, -32767},
                 {1.01f, 32767},
                 {-1.01f, -32768},
                 {0.995f, 32767},  // + 0.02 of DC correction: beyond full scale
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    constexpr int kCases = sizeof(cases) / sizeof(cases[0]);
    rec.m_fDcOffset[0] = -0.02f;
    rec.m_fDcOffset[1] = -0.02f;
    ASSERT_EQ(rec.StartRecording(dir.File("sat").c_str()), CRecorderState::StartResult::Started);
    int frames = 2048;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 4096; ++i) {
            const float x = cases[i % kCases].in;
            // Offsets only matter for the 0.995 case; the others are given pre-corrected.
            rec.m_pfBlock[i] = (i % kCases == 6 || std::isnan(x)) ? x : x - 0.02f;
        }
        if (pass == 1)
            rec.m_bCalibrateDc = 1;  // measured block: written uncorrected
        CRecorderState::ProcessBlock(&rec, &frames);
        rec.WaitForWriter();  // the block reaches the file
    }
    rec.StopRecording();
    const auto s = Samples16(ReadBytes(dir.File("sat.wav")), 44);
    ASSERT_EQ(s.size(), 2u * 4096);
    for (int i = 0; i < 4096; ++i) {
        if (i % kCases == 6)
            continue;
        ASSERT_EQ(s[i], cases[i % kCases].out) << "value " << cases[i % kCases].in;
    }
    for (int i = 6; i < 4096; i += kCases)
        ASSERT_EQ(s[i], 32767) << "corrected 0.995";
    // Calibration block: 0.995 stays 0.995 (32603), the others carry -0.02.
    for (int i = 4096 + 6; i < 8192; i += kCases)
        ASSERT_EQ(s[i], 32603);
    ASSERT_EQ(s[4096 + 0], 15728);   // 0.48 × 32767 = 15728.2
    ASSERT_EQ(s[4096 + 1], -17038);  // -0.52 × 32767 = -17038.8
}

// Recording with a tiny file limit crosses into take-2.wav at a block boundary, and the
// count keeps running over both.
TEST_F(RecordingControlTest, RolloverKeepsCountingAcrossTakes) {
    rec.m_nTakeDataBytes = 5 * 8192;
    ASSERT_EQ(rec.StartRecording(dir.File("long").c_str()), CRecorderState::StartResult::Started);
    for (int i = 0; i < 12; ++i)
        Block(2048u * i);
    EXPECT_EQ(rec.StopRecording(), 12 * 2048);
    std::vector<std::int16_t> joined;
    for (const char* name : {"long.wav", "long-2.wav", "long-3.wav"}) {
        const auto s = Samples16(ReadBytes(dir.File(name)), 44);
        joined.insert(joined.end(), s.begin(), s.end());
    }
    std::uint64_t k0 = 1;
    std::string why;
    EXPECT_TRUE(IsCountingRun(joined, &k0, &why)) << why;
    EXPECT_EQ(k0, 0u);
    EXPECT_EQ(joined.size(), 12u * 4096);
}

// A rig with the simulated device feeding the recorder through the real capture path.
class SimulatedRecordingTest : public ::testing::Test {
protected:
    explicit SimulatedRecordingTest(SimDeviceConfig config = Counting())
        : driver({config}), rec(driver) {}

    static SimDeviceConfig Counting() {
        SimDeviceConfig c;
        c.signal = SimSignal::Counting;
        c.pacing = SimPacing::AsFastAsPossible;
        return c;
    }

    void SetUp() override {
        ASSERT_TRUE(rec.InitState());
        rec.PrepareCapture();
        ASSERT_EQ(rec.m_pWaveIn->Open(0), 0);
    }
    void TearDown() override {
        rec.m_pWaveIn->Stop();
        rec.m_pWaveIn->Close();
    }

    bool WaitForFrames(int frames, int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (rec.m_nFramesWritten.load() < frames && rec.m_bRecording.load() == 1) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    CScratchFolder dir;
    CSimulatedWaveInDriver driver;
    CTestRecorder rec;
};

// The finished file as sox, ffprobe and Python's wave see it: format, exact length, and the
// counting signal's values without a gap.
TEST_F(SimulatedRecordingTest, RealReadersSeeExactlyTheRecordedFrames) {
    const std::string path = dir.File("count.wav");
    ASSERT_EQ(rec.StartRecording(dir.File("count").c_str()), CRecorderState::StartResult::Started);
    ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
    ASSERT_TRUE(WaitForFrames(25 * 2048));
    const int frames = rec.StopRecording();
    ASSERT_GE(frames, 25 * 2048);
    std::string out;
    EXPECT_EQ(frames % 2048, 0);

    qh::test::WavFacts facts;
    std::string why;
    ASSERT_TRUE(qh::test::CheckWav(path, qh::test::WavEnd::Exact, nullptr, &facts, &why)) << why;
    ASSERT_EQ(facts.frames, static_cast<std::uint64_t>(frames));

    int status = -1;
    EXPECT_EQ(RunCommand("sox --i -s '" + path + "'", &status), std::to_string(frames) + "\n");
    EXPECT_EQ(status, 0);
    for (const char* opt : {"-r", "-c", "-b", "-e"})
        out += RunCommand(std::string("sox --i ") + opt + " '" + path + "'");
    EXPECT_EQ(out, "44100\n2\n16\nSigned Integer PCM\n");
    EXPECT_EQ(RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                         "stream=codec_name,sample_rate,channels,duration_ts -of csv=p=0 '" +
                         path + "'"),
              "pcm_s16le,44100,2," + std::to_string(frames) + "\n");
    const std::string py =
        "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()); "
        "sys.stdout.flush(); sys.stdout.buffer.write(w.readframes(w.getnframes()))\" '" +
        path + "'";
    out = RunCommand(py, &status);
    EXPECT_EQ(status, 0);
    const std::string head = "2 2 44100 " + std::to_string(frames) + "\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    std::vector<unsigned char> pyData(out.begin() + static_cast<long>(head.size()), out.end());
    std::vector<unsigned char> soxData;
    const std::string raw = RunCommand("sox '" + path + "' -t s16 -");
    soxData.assign(raw.begin(), raw.end());
    EXPECT_EQ(pyData, soxData);
    std::uint64_t k0 = 1;
    EXPECT_TRUE(IsCountingRun(Samples16(soxData, 0), &k0, &why)) << why;
    EXPECT_EQ(soxData.size(), 4u * frames);
}

// Start and stop many times against a device that delivers as fast as it can: every file is
// finished with exactly the blocks written, each an unbroken part of the signal. ThreadSanitizer
// checks the hand-over of file and count.
TEST_F(SimulatedRecordingTest, StartStopRepeatedNeverRacesABlock) {
    ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
    constexpr int kRounds = 300;
    int withData = 0;
    for (int i = 0; i < kRounds; ++i) {
        const std::string base = dir.File("r" + std::to_string(i));
        ASSERT_EQ(rec.StartRecording(base.c_str()), CRecorderState::StartResult::Started);
        if (i % 3 != 0) {
            ASSERT_TRUE(WaitForFrames((i % 4) * 2048));
        }
        const int frames = rec.StopRecording();
        ASSERT_GE(frames, 0);
        qh::test::CCountingCheck check(qh::test::CCountingCheck::Start::AnyStart);
        qh::test::WavFacts facts;
        std::string why;
        ASSERT_TRUE(qh::test::CheckWav(base + ".wav", qh::test::WavEnd::Exact, &check, &facts, &why))
            << i << ": " << why;
        ASSERT_EQ(facts.frames, static_cast<std::uint64_t>(frames)) << i;
        ASSERT_EQ(frames % 2048, 0) << i;
        if (frames > 0)
            ++withData;
        std::filesystem::remove(base + ".wav");
    }
    EXPECT_GE(withData, kRounds / 2);  // every round that waited for a block, and more
}

class DeviceLossTest : public SimulatedRecordingTest {
protected:
    static SimDeviceConfig Losing() {
        SimDeviceConfig c = Counting();
        c.loseAfterFrames = 30 * 2048 + 1000;
        return c;
    }
    DeviceLossTest() : SimulatedRecordingTest(Losing()) {}
};

// The device goes away mid-recording: the recording ends by itself with a finished file and
// the window is told.
TEST_F(DeviceLossTest, RecordingEndsWithAFinishedFile) {
    ASSERT_EQ(rec.StartRecording(dir.File("lost").c_str()), CRecorderState::StartResult::Started);
    ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
    for (int i = 0; i < 1000 && rec.LostCalls() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(rec.LostCalls(), 1);
    EXPECT_EQ(rec.m_bRecording, 0);
    const auto reasons = rec.StopReasons();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_NE(reasons[0].find("The capture device was lost"), std::string::npos) << reasons[0];
    EXPECT_NE(reasons[0].find(dir.File("lost.wav")), std::string::npos) << reasons[0];

    const int frames = rec.m_nFramesWritten.load();
    EXPECT_GE(frames, 30 * 2048);
    qh::test::CCountingCheck check(qh::test::CCountingCheck::Start::AnyStart);
    qh::test::WavFacts facts;
    std::string why;
    EXPECT_TRUE(qh::test::CheckWav(dir.File("lost.wav"), qh::test::WavEnd::Exact, &check, &facts,
                                   &why))
        << why;
    EXPECT_EQ(facts.frames, static_cast<std::uint64_t>(frames));
    EXPECT_EQ(rec.StopRecording(), -1);  // already ended
}

}  // namespace

// A source that stops delivering (a device that stalls, a quiet stream) leaves its last blocks
// written: they reach the disk with a header that describes them, without the next second of
// sound the writer would otherwise wait for.
TEST_F(RecordingControlTest, BlocksBeforeASilentSourceBecomeDurableWithoutMore) {
    ASSERT_EQ(rec.StartRecording(dir.File("idle").c_str()),
              CRecorderState::StartResult::Started);
    for (std::uint64_t k = 0; k < 3; ++k)
        Block(k * 2048);
    const std::string path = dir.File("idle.wav");
    std::uint32_t declared = 0;
    for (int i = 0; i < 500 && declared != 3 * 8192; ++i) {
        const auto b = qh::test::ReadBytes(path);
        declared = b.size() >= 44 ? qh::test::Le32(b, 40) : 0;
        if (declared != 3 * 8192)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(declared, 3u * 8192) << "the header still describes only the first block";
    EXPECT_EQ(rec.StopRecording(), 3 * 2048);
}
