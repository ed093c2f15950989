// Stalls of the disk itself: the recording goes into a FIFO whose reader stops reading for a
// while, so the writer's own write() blocks exactly as on a disk that has stopped answering.
// Capture, block processing and the meter's peaks go on meanwhile; what the queue can hold
// reaches the file without a gap, and what it cannot is counted as lost, never dropped silently.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "tests/support/Files.h"
#include "tests/support/FlacCheck.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/WavCheck.h"

using qh::CRecorderState;

namespace {

// This program's own fdatasync comes before the system's, so a test can hold the writer in its
// sync as a slow disk does, without anything of the kind in the recorder.
std::atomic<bool> g_bSyncsHeld{false};

}  // namespace

extern "C" int fdatasync(int fd) {
    while (g_bSyncsHeld.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    using Sync = int (*)(int);
    static const Sync system = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    return system != nullptr ? system(fd) : 0;
}

namespace {

using namespace std::chrono_literals;
using qh::test::CTestRecorder;

constexpr double kRate = 44100.0;

// A counting recording that kept its time: every frame that is not silence holds the count of
// its own place in the file (k0 + position), and the silence comes in runs where sound was lost.
struct STimeKept {
    bool ok = false;
    std::string why;
    std::uint64_t silentFrames = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // (first frame, frames)
};

STimeKept CheckTimeKept(const std::vector<std::int16_t>& pcm) {
    STimeKept r;
    const std::size_t frames = pcm.size() / 2;
    std::unordered_map<std::uint32_t, std::uint64_t> kOf;  // a frame of the count -> its place
    const auto key = [](std::int16_t l, std::int16_t r) {
        return static_cast<std::uint32_t>(static_cast<std::uint16_t>(l)) << 16 |
               static_cast<std::uint16_t>(r);
    };
    for (std::uint64_t k = 0; k < 65536; ++k)
        kOf[key(qh::test::CountingPcm(k, 0), qh::test::CountingPcm(k, 1))] = k;
    // The place of the count from its first frame that silence cannot be (the count's own
    // frames next to its wrap are (0, 0) too, and tell from silence only by their place).
    bool haveK0 = false;
    std::uint64_t k0 = 0;
    for (std::size_t p = 0; p < frames && !haveK0; ++p) {
        const std::int16_t l = pcm[2 * p], rr = pcm[2 * p + 1];
        if (l == 0 && rr == 0)
            continue;
        const auto k = kOf.find(key(l, rr));
        if (k == kOf.end()) {
            r.why = "frame " + std::to_string(p) + " is not of the count";
            return r;
        }
        k0 = k->second + 65536 - p % 65536;
        haveK0 = true;
    }
    for (std::size_t p = 0; p < frames; ++p) {
        const std::int16_t l = pcm[2 * p], rr = pcm[2 * p + 1];
        const bool silent = l == 0 && rr == 0;
        const bool inRun = !r.runs.empty() && r.runs.back().first + r.runs.back().second == p;
        // A frame of the count that is (0, 0) too belongs to the silence it stands in.
        if (l == qh::test::CountingPcm(k0 + p, 0) && rr == qh::test::CountingPcm(k0 + p, 1) &&
            !(silent && inRun))
            continue;
        if (!silent) {
            r.why = "frame " + std::to_string(p) + " is not the count of its place";
            return r;
        }
        if (r.runs.empty() || r.runs.back().first + r.runs.back().second != p)
            r.runs.emplace_back(p, 0);
        ++r.runs.back().second;
        ++r.silentFrames;
    }
    r.ok = true;
    return r;
}

// Reads everything that arrives at a FIFO, except while paused.
class CFifoReader {
public:
    explicit CFifoReader(const std::string& path) {
        mkfifo(path.c_str(), 0600);
        // Read and write: the FIFO has a reader from now on (a recording may open it), and
        // reading never sees the end of the stream while the test runs.
        m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        m_thread = std::thread([this] { Run(); });
    }
    ~CFifoReader() {
        m_quit = true;
        m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    void Pause(bool paused) { m_paused = paused; }
    // Everything read so far, once the writer has had time to hand over its last bytes.
    std::vector<unsigned char> Drain() {
        for (std::size_t last = ~std::size_t{0};;) {
            std::this_thread::sleep_for(200ms);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bytes.size() == last)
                return m_bytes;
            last = m_bytes.size();
        }
    }

private:
    void Run() {
        std::vector<unsigned char> buf(65536);
        while (!m_quit) {
            if (m_paused) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = read(m_fd, buf.data(), buf.size());
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bytes.insert(m_bytes.end(), buf.begin(), buf.begin() + n);
            }
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_paused{false};
    std::mutex m_mutex;
    std::vector<unsigned char> m_bytes;
    std::thread m_thread;
};

class WriterStall : public ::testing::Test {
protected:
    // The writer queue holds queueSeconds, as the program's 16 s or shorter where a stall has
    // to outlast it.
    explicit WriterStall(int queueSeconds = CRecorderState::kQueueSeconds)
        : driver({Counting()}), rec(driver, qh::SRecordingCoreOptions{queueSeconds}) {}

    static qh::SimDeviceConfig Counting() {
        qh::SimDeviceConfig c;
        c.signal = qh::SimSignal::Counting;
        c.pacing = qh::SimPacing::RealTime;
        return c;
    }

    void StartCapture() {
        ASSERT_TRUE(rec.InitState());
        rec.PrepareCapture();
        ASSERT_EQ(rec.m_pWaveIn->Open(0), 0);
        ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
    }
    void TearDown() override {
        rec.StopRecording();
        if (rec.m_pWaveIn) {
            rec.m_pWaveIn->Stop();
            rec.m_pWaveIn->Close();
        }
    }

    // Over ms, as the display does every 50 ms: marks the peaks read and counts the times a
    // new block had restarted them by the next look. Returns those times.
    int MeterReadsOver(int ms) {
        int served = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            rec.m_bPeaksRead = 1;
            std::this_thread::sleep_for(100ms);
            if (rec.m_bPeaksRead.load() == 0)
                ++served;
        }
        return served;
    }

    qh::CSimulatedWaveInDriver driver;
    CTestRecorder rec;
    qh::test::CScratchFolder dir;
};

// Ten seconds without a write: the queue holds them, the meter is served all along, and the
// file is one unbroken count as long as the time that passed.
TEST_F(WriterStall, TenSecondsLoseNothingAndTheMeterKeepsDrawing) {
    StartCapture();
    const std::string path = dir.File("stall.wav");
    CFifoReader reader(path);
    ASSERT_TRUE(reader.Ok());
    rec.answerYes = true;  // the FIFO is there already
    ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);

    reader.Pause(true);
    const int blocksBefore = static_cast<int>(driver.OpenStream()->BuffersFilled());
    const int served = MeterReadsOver(10000);
    const int blocksDuring = static_cast<int>(driver.OpenStream()->BuffersFilled()) - blocksBefore;
    reader.Pause(false);
    std::this_thread::sleep_for(1s);
    const std::int64_t frames = rec.StopRecording();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Capture kept its pace (10 s are 215 blocks) and the meter saw fresh peaks at every look.
    EXPECT_GT(blocksDuring, 180);
    EXPECT_GE(served, 90);
    EXPECT_EQ(rec.LostFrames(), 0u);
    EXPECT_TRUE(rec.StopReasons().empty());
    EXPECT_NEAR(frames / kRate, seconds, 0.5);
    const auto pcm = qh::test::Samples16(reader.Drain(), 44);
    ASSERT_EQ(pcm.size(), 2u * static_cast<std::size_t>(frames));
    std::uint64_t k0 = 0;
    std::string why;
    EXPECT_TRUE(qh::test::IsCountingRun(pcm, &k0, &why)) << why;
}

// The same as FLAC, into the pipe (which cannot take the length at the end): the stream that
// reaches the reader decodes to one unbroken count of every frame recorded.
TEST_F(WriterStall, FlacThroughAStalledPipeLosesNothing) {
    StartCapture();
    const std::string path = dir.File("stall.flac");
    CFifoReader reader(path);
    ASSERT_TRUE(reader.Ok());
    rec.answerYes = true;
    rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatFlac];
    ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
    std::this_thread::sleep_for(1s);
    reader.Pause(true);
    EXPECT_GE(MeterReadsOver(4000), 35);
    reader.Pause(false);
    std::this_thread::sleep_for(1s);
    const std::int64_t frames = rec.StopRecording();
    EXPECT_EQ(rec.LostFrames(), 0u);
    EXPECT_TRUE(rec.StopReasons().empty());
    const std::string copy = dir.File("copy.flac");
    const std::vector<unsigned char> bytes = reader.Drain();
    qh::test::WriteFile(copy, std::string(bytes.begin(), bytes.end()));
    qh::test::CCountingCheck check(qh::test::CCountingCheck::Start::AnyStart);
    qh::test::FlacFacts facts;
    std::string why;
    EXPECT_TRUE(qh::test::CheckFlac(copy, qh::test::FlacEnd::MayBeCut, qh::test::Feeding(check),
                                    &facts, &why))
        << why;
    EXPECT_FALSE(facts.cutShort);
    EXPECT_EQ(facts.frames, static_cast<std::uint64_t>(frames));
    EXPECT_GT(frames, 5 * 44100);
}

// Stop while the disk stalls: the window must not wait for it. The stop leaves the queued
// blocks and the end of the file to the writer and says so at once; once the disk answers, the
// writer finishes them and reports the file's length, and the file is the whole take.
TEST_F(WriterStall, StopDuringAStallLeavesTheFinishToTheWriter) {
    StartCapture();
    const std::string path = dir.File("stop-in-stall.wav");
    CFifoReader reader(path);
    ASSERT_TRUE(reader.Ok());
    rec.answerYes = true;
    ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    reader.Pause(true);
    std::this_thread::sleep_for(10s);  // the pipe fills; the rest waits in the queue

    // The reader stays paused until the stop has returned: a stop that waited for the disk
    // would never return in time, and the test's watchdog would end it.
    std::atomic<bool> stopReturned{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !stopReturned; ++i)
            std::this_thread::sleep_for(100ms);
        reader.Pause(false);
    });
    std::int64_t frames = 0;
    const auto result = rec.StopRecordingWithin(300, frames);
    stopReturned = true;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(result, CRecorderState::StopResult::Finishing);
    EXPECT_EQ(frames, -1);
    EXPECT_TRUE(rec.Finishing());
    EXPECT_EQ(rec.m_bRecording.load(), 0);
    EXPECT_GT(rec.SecondsQueued(), 5.0);  // what the status line says is still to write
    // Meanwhile another stop finds nothing to wait for either.
    EXPECT_EQ(rec.StopRecordingWithin(300, frames), CRecorderState::StopResult::Finishing);
    EXPECT_TRUE(rec.FinishedFrames().empty());
    watchdog.join();

    for (int i = 0; i < 200 && rec.FinishedFrames().empty(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(rec.FinishedFrames().size(), 1u);
    rec.WaitForFinish();
    EXPECT_FALSE(rec.Finishing());
    const std::int64_t finished = rec.FinishedFrames()[0];
    EXPECT_EQ(rec.FinishedTexts()[0], "");
    EXPECT_NEAR(finished / kRate, seconds, 0.5);  // every block queued before Stop
    EXPECT_EQ(rec.LostFrames(), 0u);
    EXPECT_TRUE(rec.StopReasons().empty());
    const auto pcm = qh::test::Samples16(reader.Drain(), 44);
    ASSERT_EQ(pcm.size(), 2u * static_cast<std::size_t>(finished));
    std::uint64_t k0 = 0;
    std::string why;
    EXPECT_TRUE(qh::test::IsCountingRun(pcm, &k0, &why)) << why;
}

// A stall longer than the queue: the blocks that found it full are counted as lost (the count
// the window shows with the overruns), and the recording goes on when the disk answers again.
// The file keeps the time: the lost blocks are silence of their exact length where they were
// lost, every other frame is the count of its own place, and the stop says so.
class WriterStallShortQueue : public WriterStall {
protected:
    WriterStallShortQueue() : WriterStall(2) {}
};

TEST_F(WriterStallShortQueue, LongerThanTheQueueBecomesSilenceAndTheFileKeepsItsTime) {
    StartCapture();
    const std::string path = dir.File("long-stall.wav");
    CFifoReader reader(path);
    ASSERT_TRUE(reader.Ok());
    rec.answerYes = true;
    ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);
    reader.Pause(true);
    std::this_thread::sleep_for(5s);
    // The duration goes on counting what was captured while the disk takes nothing.
    EXPECT_NEAR(rec.m_nFramesCaptured.load() / kRate,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                0.5);
    reader.Pause(false);
    std::this_thread::sleep_for(1500ms);
    const std::int64_t written = rec.m_nFramesWritten.load();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(rec.m_bRecording.load(), 1);
    EXPECT_GT(rec.m_nFramesWritten.load(), written);  // still recording after the stall
    const std::int64_t frames = rec.StopRecording();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(rec.m_pWaveIn->GetLostFrames(), 0u);  // the device lost nothing itself
    // So what the window shows as lost is what the full queue turned away.
    const std::uint64_t queueLost = rec.LostFrames();
    const double lost = queueLost / kRate;
    // 5 s of stall less what the queue (2 s) and the pipe and stream buffers (under 1 s) held.
    EXPECT_GT(lost, 1.5);
    EXPECT_LT(lost, 3.5);
    EXPECT_EQ(queueLost % 2048, 0u);  // whole blocks
    EXPECT_NEAR(frames / kRate, seconds, 0.5);    // the file is as long as the time recorded
    EXPECT_TRUE(rec.StopReasons().empty());
    const auto pcm = qh::test::Samples16(reader.Drain(), 44);
    ASSERT_EQ(pcm.size(), 2u * static_cast<std::size_t>(frames));
    const STimeKept kept = CheckTimeKept(pcm);
    ASSERT_TRUE(kept.ok) << kept.why;
    // Exact but for the count's own silent-looking frames at its wrap (every 65536 frames),
    // which may meet the silence's edges.
    EXPECT_NEAR(static_cast<double>(kept.silentFrames), static_cast<double>(queueLost),
                2.0);
    ASSERT_EQ(kept.runs.size(), 1u);
    EXPECT_EQ(rec.FilledFrames(), queueLost);
    // Told with its place in the file, as the window shows durations.
    char at[32];
    rec.FormatDuration(static_cast<std::int64_t>(kept.runs[0].first), at, sizeof(at));
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_NE(rec.messages[0].find(std::string(" at ") + at + " for "), std::string::npos)
        << rec.messages[0];
    EXPECT_EQ(rec.messages[0], rec.FillText());
    char status[96];
    std::snprintf(status, sizeof(status), "%.1f s of silence filled in at %s",
                  queueLost / kRate, at);
    EXPECT_EQ(rec.FillStatus(), status);
}

// A source that delivers nothing for a while (the server suspended it) and that the driver
// counts as lost: its time is silence in the file, at the place of the silence, so that what
// follows it keeps its time.
TEST(SuspendedSource, ItsSilenceIsInTheFileAtItsPlace) {
    qh::SimDeviceConfig c;
    c.signal = qh::SimSignal::Counting;
    c.pacing = qh::SimPacing::RealTime;
    c.suspendAtFrame = 2048 * 40;   // about 1.9 s in
    c.suspendFrames = 44100 * 2 + 777;  // not whole blocks
    qh::CSimulatedWaveInDriver driver({c});
    CTestRecorder rec(driver);
    ASSERT_TRUE(rec.InitState());
    rec.PrepareCapture();
    qh::test::CScratchFolder dir;
    const std::string path = dir.File("suspended.wav");
    ASSERT_EQ(rec.m_pWaveIn->Open(0), 0);
    ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
    ASSERT_EQ(rec.m_pWaveIn->Start(), 0);  // the recording begins with the first frame
    const auto started = std::chrono::steady_clock::now();
    // Past the silence and two seconds of sound after it.
    for (int i = 0; i < 300 && driver.OpenStream()->FramesProduced() <
                                   c.suspendAtFrame + c.suspendFrames + 2 * 44100;
         ++i)
        std::this_thread::sleep_for(50ms);
    const std::int64_t frames = rec.StopRecording();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rec.m_pWaveIn->Stop();
    rec.m_pWaveIn->Close();

    EXPECT_NEAR(frames / kRate, seconds, 0.5);
    qh::test::WavFacts facts;
    std::string why;
    ASSERT_TRUE(qh::test::CheckWav(path, qh::test::WavEnd::Exact, nullptr, &facts, &why)) << why;
    EXPECT_EQ(facts.frames, static_cast<std::uint64_t>(frames));
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    const STimeKept kept = CheckTimeKept(qh::test::Samples16(bytes, 44));
    ASSERT_TRUE(kept.ok) << kept.why;
    std::string runs;
    for (const auto& run : kept.runs)
        runs += " " + std::to_string(run.first) + "+" + std::to_string(run.second);
    ASSERT_EQ(kept.runs.size(), 1u) << runs;
    EXPECT_EQ(kept.runs[0], std::make_pair(c.suspendAtFrame, c.suspendFrames));
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_NE(rec.messages[0].find("2.0 s of sound could not be recorded"), std::string::npos)
        << rec.messages[0];
    EXPECT_NE(rec.messages[0].find(" at 00:00:01:857 for 2.0 s"), std::string::npos)
        << rec.messages[0];
}

// A close gives up waiting for a disk that does not answer: the write blocked in the pipe is
// cut short, the writer leaves the rest out, finishes the file and ends, and says what the
// file holds and how much was not written.
TEST_F(WriterStall, AGivenUpFinishEndsTheWriterBlockedInTheDisk) {
    StartCapture();
    const std::string path = dir.File("given-up.wav");
    CFifoReader reader(path);
    ASSERT_TRUE(reader.Ok());
    rec.answerYes = true;
    ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
    std::this_thread::sleep_for(500ms);
    reader.Pause(true);
    // The pipe and the stream's buffer fill; then the write blocks.
    for (int i = 0; i < 200 && rec.SecondsQueued() < 3.0; ++i)
        std::this_thread::sleep_for(50ms);
    std::int64_t frames = 0;
    ASSERT_EQ(rec.StopRecordingWithin(300, frames), CRecorderState::StopResult::Finishing);
    const double queued = rec.SecondsQueued();
    rec.AbandonFinish();
    const auto gaveUp = std::chrono::steady_clock::now();
    while (rec.WriterRunning() &&
           std::chrono::steady_clock::now() - gaveUp < 10s) {
        rec.InterruptWriter();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(rec.WriterRunning()) << "the writer is still blocked";
    rec.WaitForFinish();
    EXPECT_FALSE(rec.Finishing());
    ASSERT_EQ(rec.FinishedTexts().size(), 1u);
    const std::string text = rec.FinishedTexts()[0];
    EXPECT_EQ(text.rfind("The disk did not take the rest of the recording in time: " + path +
                             " holds 00:00:",
                         0),
              0u)
        << text;
    // What was left out: at least what was queued when the close gave up.
    std::string why;
    const std::size_t at = text.find("the last ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GE(std::stod(text.substr(at + 9)), queued - 0.2) << text;
    EXPECT_TRUE(rec.StopReasons().empty());
    // What reached the pipe is the count without a break (a pipe's header cannot be
    // rewritten: its sizes stay those of a stream).
    reader.Pause(false);
    const auto pcm = qh::test::Samples16(reader.Drain(), 44);
    EXPECT_GT(pcm.size(), 2u * 44100 / 4);
    std::uint64_t k0 = 0;
    EXPECT_TRUE(qh::test::IsCountingRun(pcm, &k0, &why)) << why;
}

// The same on a file whose disk stops taking syncs (a USB stick flushing): the writer is held in
// its sync, the close gives up, and the header tells exactly the frames on disk, one unbroken
// count.
TEST(GivenUpFinish, LeavesAFileWhoseHeaderIsTrue) {
    struct CSlowDisk : CTestRecorder {
        using CTestRecorder::CTestRecorder;
        std::atomic<bool>& stalled = g_bSyncsHeld;
    };
    qh::SimDeviceConfig c;
    c.signal = qh::SimSignal::Counting;
    c.pacing = qh::SimPacing::RealTime;
    qh::CSimulatedWaveInDriver driver({c});
    CSlowDisk rec(driver);
    ASSERT_TRUE(rec.InitState());
    rec.PrepareCapture();
    qh::test::CScratchFolder dir;
    const std::string path = dir.File("given-up.wav");
    ASSERT_EQ(rec.m_pWaveIn->Open(0), 0);
    ASSERT_EQ(rec.m_pWaveIn->Start(), 0);
    ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
    for (int i = 0; i < 200 && rec.m_nFramesWritten.load() < 44100; ++i)
        std::this_thread::sleep_for(20ms);
    rec.stalled = true;
    for (int i = 0; i < 200 && rec.SecondsQueued() < 2.0; ++i)
        std::this_thread::sleep_for(20ms);
    std::int64_t frames = 0;
    ASSERT_EQ(rec.StopRecordingWithin(300, frames), CRecorderState::StopResult::Finishing);
    const double queued = rec.SecondsQueued();
    // The length without the mark of the recording's end.
    const auto captured = static_cast<std::uint64_t>(rec.m_nFramesCaptured.load() &
                                                     ~CRecorderState::kNotRecording);
    rec.AbandonFinish();
    rec.stalled = false;  // the disk takes the block it was given, and no more is sent
    for (int i = 0; i < 500 && rec.WriterRunning(); ++i)
        std::this_thread::sleep_for(20ms);
    rec.WaitForFinish();
    rec.m_pWaveIn->Stop();
    rec.m_pWaveIn->Close();
    ASSERT_EQ(rec.FinishedFrames().size(), 1u);
    qh::test::WavFacts facts;
    std::string why;
    qh::test::CCountingCheck counting(qh::test::CCountingCheck::Start::AnyStart);
    ASSERT_TRUE(qh::test::CheckWav(path, qh::test::WavEnd::Exact, &counting, &facts, &why))
        << why;
    EXPECT_EQ(facts.frames, static_cast<std::uint64_t>(rec.FinishedFrames()[0]));
    EXPECT_GE(facts.frames, 44100u);
    // What was queued when the close gave up was left out (the writer was held in a sync).
    EXPECT_LE(facts.frames + static_cast<std::uint64_t>((queued - 0.2) * 44100), captured)
        << "queued " << queued << " s";
    EXPECT_GE(queued, 2.0);
    char duration[32];
    rec.FormatDuration(rec.FinishedFrames()[0], duration, sizeof(duration));
    EXPECT_EQ(rec.FinishedTexts()[0].rfind("The disk did not take the rest of the recording in "
                                           "time: " +
                                               path + " holds " + duration + ", and the last ",
                                           0),
              0u)
        << rec.FinishedTexts()[0];
}

}  // namespace
