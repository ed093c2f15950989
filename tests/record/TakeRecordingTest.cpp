// Hands-free recording through the core: blocks as capture delivers them, the test's clock,
// real files. Each file must be exactly its slice of the captured stream, named as an
// unattended take is (never over a file that is there), with the events in their order.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/NoWaveInDevices.h"
#include "record/SampleKernels.h"
#include "tests/record/TakeTestClock.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/WavCheck.h"

namespace {

using qh::CNoWaveInDevices;
using qh::test::CScratchFolder;
using qh::test::CTestTakeClock;
using qh::test::ReadBytes;
using qh::test::Samples16;

constexpr int kBlock = 2048;
constexpr std::int64_t kRate = 44100;

class CTakeRecorder : public qh::test::CTestRecorder {
public:
    using CTestRecorder::CTestRecorder;
    void OnTakesArmed() override { Note("armed"); }
    void OnTakeStarted(int n, const char* path, qh::takes::ECause, std::int64_t) override {
        Note("start " + std::to_string(n) + " " + Name(path));
    }
    void OnTakeNewFile(int n, const char* path) override {
        Note("file " + std::to_string(n) + " " + Name(path));
    }
    void OnTakeEnded(int n, const char*, std::int64_t frames, bool final) override {
        Note("end " + std::to_string(n) + " " + std::to_string(frames) + (final ? " final" : ""));
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    static std::string Name(const char* path) {
        const std::string p = path;
        return p.substr(p.rfind('/') + 1);
    }
    void Note(const std::string& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class TakeRecordingTest : public ::testing::Test {
protected:
    void Init(const qh::takes::STakeSettings& takes, int preRecord) {
        rec.m_takeSettings = takes;
        rec.m_nPreRecordSeconds = preRecord;
        rec.UseTakeClock(clock);
        clock.SetLocal(2027, 1, 3, 20, 0);
        ASSERT_TRUE(rec.InitState());
        rec.PrepareCapture();
    }
    // nBlocks blocks: the counting signal where loud(frame) holds, else silence. The stream
    // keeps what the file should get.
    template <class Loud>
    void Blocks(int nBlocks, Loud loud) {
        for (int b = 0; b < nBlocks; ++b) {
            qh::test::FillCounting(rec.m_pfBlock, kBlock, static_cast<std::uint64_t>(next));
            for (int i = 0; i < kBlock; ++i)
                if (!loud(next + i))
                    rec.m_pfBlock[2 * i] = rec.m_pfBlock[2 * i + 1] = 0.0f;
            for (int i = 0; i < 2 * kBlock; ++i)
                stream.push_back(qh::FloatToPcm16(rec.m_pfBlock[i]));
            int frames = kBlock;
            CRecorderState::ProcessBlock(&rec, &frames);
            next += kBlock;
            clock.Advance(kBlock * 1000 / kRate);
            if (b % 64 == 63) {
                ASSERT_TRUE(rec.WaitForWriter());
            }
        }
        ASSERT_TRUE(rec.WaitForWriter());
    }
    std::vector<std::int16_t> Slice(std::int64_t from, std::int64_t to) const {
        return {stream.begin() + 2 * from, stream.begin() + 2 * to};
    }
    std::vector<std::int16_t> File(const std::string& name) const {
        return Samples16(ReadBytes(dir / name), 44);
    }

    CScratchFolder dir;
    CNoWaveInDevices driver;
    CTakeRecorder rec{driver};
    CTestTakeClock clock;
    std::int64_t next = 0;
    std::vector<std::int16_t> stream;
};

// Three bursts with 2 s kept and a 2 s release: the first file begins exactly 2 s before the
// crossing sample (inside a block) and ends 2 s after the last loud one; the second burst
// comes back within the kept seconds after that end, so its file begins exactly where the
// first ended; the third is named past a file that is already there. Stop
// then tells the last take's length.
TEST_F(TakeRecordingTest, TakesOnSoundAreExactSlicesNamedAsLaterParts) {
    qh::takes::STakeSettings takes;
    takes.bStartOnSound = true;
    takes.nReleaseSeconds = 2;
    Init(takes, 2);
    const std::string base = dir / "Song.wav";
    qh::test::WriteFile(dir / "Song-3.wav", "theirs");
    ASSERT_EQ(rec.StartRecording(base.c_str()), qh::CRecordingCore::StartResult::Started);
    EXPECT_TRUE(rec.asked.empty()) << "an armed Record asks nothing";
    const std::int64_t b1 = 5 * kRate + 1001, e1 = b1 + kRate;        // [b1, e1) loud
    const std::int64_t b2 = e1 + 2 * kRate + kRate;                     // 1 s after take 1 ended
    const std::int64_t e2 = b2 + kRate / 2;
    const std::int64_t b3 = e2 + 15 * kRate, e3 = b3 + 3000;
    Blocks(20 * kRate / kBlock, [&](std::int64_t k) {
        return (k >= b1 && k < e1) || (k >= b2 && k < e2);
    });
    EXPECT_TRUE(rec.Armed());
    Blocks(20 * kRate / kBlock, [&](std::int64_t k) { return k >= b3 && k < e3; });
    EXPECT_TRUE(rec.Armed());
    EXPECT_EQ(rec.StopRecording(), e3 + 4 * kRate - b3) << "the last take's length";
    EXPECT_FALSE(qh::test::Exists(dir / "Song-2-2.wav"));

    // Where each burst's first and last loud samples are (the counting signal is quiet for a
    // few frames around each wrap, none of them near these).
    const std::int64_t end1 = e1 + 2 * kRate;
    EXPECT_EQ(File("Song.wav"), Slice(b1 - 2 * kRate, end1));
    EXPECT_EQ(File("Song-2.wav"), Slice(end1, e2 + 2 * kRate));
    EXPECT_EQ(File("Song-4.wav"), Slice(b3 - 2 * kRate, e3 + 2 * kRate));
    EXPECT_EQ(qh::test::ReadFile(dir / "Song-3.wav"), "theirs");
    const std::vector<std::string> want = {
        "armed",
        "start 1 Song.wav",
        "end 1 " + std::to_string(end1 - (b1 - 2 * kRate)),
        "armed",
        "start 2 Song-2.wav",
        "end 2 " + std::to_string(e2 + 2 * kRate - end1),
        "armed",
        "start 3 Song-4.wav",
        "end 3 " + std::to_string(e3 + 2 * kRate - (b3 - 2 * kRate)),
        "armed"};
    EXPECT_EQ(rec.Events(), want);
    EXPECT_NE(rec.TakeFiles().find("Song-4.wav"), std::string::npos);
}

// "New file every" a minute on a take by hand: the splits fall inside blocks, the parts are
// named as the rollover names later parts, and joined they are the continuous count; the time
// in the name is the take's.
TEST_F(TakeRecordingTest, SplitFilesJoinToTheContinuousRecording) {
    qh::takes::STakeSettings takes;
    takes.nSplitMinutes = 1;
    Init(takes, 0);
    const std::string pattern = dir / "Show %H%M.wav";
    ASSERT_EQ(rec.StartRecording(pattern.c_str()), qh::CRecordingCore::StartResult::Started);
    Blocks(150 * kRate / kBlock, [](std::int64_t) { return true; });
    const std::int64_t frames = rec.StopRecording();
    const std::int64_t total = 150 * kRate / kBlock * kBlock;
    EXPECT_EQ(frames, total - 2 * 60 * kRate);
    std::vector<std::int16_t> joined;
    for (const char* name : {"Show 2000.wav", "Show 2000-2.wav", "Show 2000-3.wav"}) {
        const std::vector<std::int16_t> part = File(name);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(File("Show 2000.wav").size(), static_cast<std::size_t>(2 * 60 * kRate));
    EXPECT_TRUE(joined == stream) << joined.size() << " of " << stream.size();
    EXPECT_EQ(rec.Events().size(), 3u);  // the first take's start, two new files
}

}  // namespace
