// Stalls of the disk itself: the recording goes into a FIFO whose reader stops reading for a
// while, so the writer's own write() blocks exactly as on a disk that has stopped answering.
// Capture, block processing and the meter's peaks go on meanwhile; what the queue can hold
// reaches the file without a gap, and what it cannot is counted as lost, never dropped silently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/SimulatedWaveIn.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/WavCheck.h"

namespace {

using namespace std::chrono_literals;
using qh::test::CTestRecorder;

constexpr double kRate = 44100.0;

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
    WriterStall() : driver({Counting()}), rec(driver) {}

    static qh::SimDeviceConfig Counting() {
        qh::SimDeviceConfig c;
        c.signal = qh::SimSignal::Counting;
        c.pacing = qh::SimPacing::RealTime;
        return c;
    }

    void StartCapture(int queueSeconds) {
        ASSERT_TRUE(rec.InitState());
        rec.m_nQueueSeconds = queueSeconds;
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
    StartCapture(CRecorderState::kQueueSeconds);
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

// Stop while the disk stalls: the window must not wait for it. The stop leaves the queued
// blocks and the end of the file to the writer and says so at once; once the disk answers, the
// writer finishes them and reports the file's length, and the file is the whole take.
TEST_F(WriterStall, StopDuringAStallLeavesTheFinishToTheWriter) {
    StartCapture(CRecorderState::kQueueSeconds);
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
TEST_F(WriterStall, LongerThanTheQueueIsCountedAndTheRecordingGoesOn) {
    StartCapture(2);
    const std::string path = dir.File("long-stall.wav");
    CFifoReader reader(path);
    ASSERT_TRUE(reader.Ok());
    rec.answerYes = true;
    ASSERT_EQ(rec.StartRecording(path.c_str()), CRecorderState::StartResult::Started);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);
    reader.Pause(true);
    std::this_thread::sleep_for(5s);
    reader.Pause(false);
    std::this_thread::sleep_for(1500ms);
    const std::int64_t written = rec.m_nFramesWritten.load();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(rec.m_bRecording.load(), 1);
    EXPECT_GT(rec.m_nFramesWritten.load(), written);  // still recording after the stall
    const std::int64_t frames = rec.StopRecording();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const double lost = rec.QueueLostFrames() / kRate;
    EXPECT_EQ(rec.LostFrames(), rec.QueueLostFrames());  // the device lost nothing itself
    // 5 s of stall less what the queue (2 s) and the pipe and stream buffers (under 1 s) held.
    EXPECT_GT(lost, 1.5);
    EXPECT_LT(lost, 3.5);
    EXPECT_EQ(rec.QueueLostFrames() % 2048, 0u);  // whole blocks
    EXPECT_NEAR(frames / kRate + lost, seconds, 0.5);
    EXPECT_TRUE(rec.StopReasons().empty());
    const auto pcm = qh::test::Samples16(reader.Drain(), 44);
    EXPECT_EQ(pcm.size(), 2u * static_cast<std::size_t>(frames));
}

}  // namespace
