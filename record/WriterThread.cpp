// The writer thread: takes the processed blocks from the queue and hands them to the running
// recording's writer, so that a disk that stalls holds up no one but this thread.
//
// Hand-off with the other threads:
// - The capture thread only pushes blocks into m_queue (lock-free; see BlockQueue.h) and
//   counts the frames of a block that found it full while recording.
// - The UI thread starts the thread after the writer is open and the queue's tail is taken
//   (StartRecording), and ends it by storing the queue index to drain to in m_nStopAt. After a
//   Stop this thread finishes and closes the file itself once the queue is written, and the
//   Stop either joins it (a disk that answers) or leaves it to report (m_nStopState); the
//   device-loss path joins it and finishes the file itself.
// - Each block's write runs under m_recordMutex, which the capture thread never takes: start,
//   stop and the end of a recording see whole blocks and m_nFramesWritten counts exactly what
//   the writer holds.
// - A FIFO's broken pipe stays a write error: the writers take the signal guard (see
//   platform/OutputFile.h) inside their own write calls, so it is taken here, on the thread
//   that writes, and the capture thread's signal mask is never touched.
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "platform/ThreadName.h"
#include "record/RecordingCore.h"

namespace qh {

namespace {
// The writer waits for a batch of blocks (SRecordingCoreOptions::nWriterBatchBlocks, about a
// second), or for this long beyond the batch's time when fewer come: a source that slows
// down, the last blocks before a device loss.
constexpr int kWaitBeyondBatchMs = 250;
}

double CRecordingCore::WriterBatchSeconds() const {
    return static_cast<double>(m_nWriterBatchBlocks) * m_nBlockFrames /
           (m_nSampleRate > 0 ? m_nSampleRate : 44100);
}

int CRecordingCore::WriterWaitMs() const {
    return static_cast<int>(1000.0 * WriterBatchSeconds()) + kWaitBeyondBatchMs;
}

void CRecordingCore::StartWriterThread() {
    m_nStopAt.store(std::numeric_limits<std::uint64_t>::max(), std::memory_order_release);
    m_bWriterRunning.store(true);
    m_writerThread = std::thread(m_bTakes.load() == 1 ? &CRecordingCore::TakesWriterLoop
                                                      : &CRecordingCore::WriterLoop,
                                 this);
}

void CRecordingCore::RequestWriterStop() {
    m_nStopAt.store(m_queue.Head(), std::memory_order_release);
    m_queue.Wake();
}

void CRecordingCore::JoinWriter() {
    std::lock_guard<std::mutex> lock(m_joinMutex);
    if (m_writerThread.joinable())
        m_writerThread.join();
}

void CRecordingCore::WriterLoop() {
    platform::NameThisThread("qh-writer");
    m_writerCall.MarkThisThread();
    std::uint64_t next = m_queue.Tail();
    std::uint64_t batch = 0;  // blocks written since the file was last offered a durable point
    bool offered = false;     // this wake offered one already
    std::string reason;
    for (;;) {
        const std::uint64_t stopAt = m_nStopAt.load(std::memory_order_acquire);
        if (next >= stopAt)
            break;
        if (m_bAbandon.load())
            break;
        if (BatchEnds(batch, next, offered)) {
            batch = 0;
            offered = true;
            if (!DurableAfterBatch(reason)) {
                WaitForStopMarkAfterFailure(reason);
                break;
            }
        }
        if (next >= m_queue.Head()) {
            offered = false;
            m_queue.WaitForData(next, m_nWriterBatchBlocks, WriterWaitMs());
            // (After a stop's wake the close makes the file durable itself.)
            if (next >= m_queue.Head() && m_nStopAt.load(std::memory_order_acquire) ==
                                              std::numeric_limits<std::uint64_t>::max())
                DurableWhileIdle();
            continue;
        }
        bool ok;
        {
            std::lock_guard<std::mutex> lock(m_recordMutex);
            ok = m_pWriter != nullptr && WriteBlock(next, reason);
        }
        if (!ok) {
            WaitForStopMarkAfterFailure(reason);
            break;
        }
        m_queue.Pop();
        ++next;
        ++batch;
    }
    EndWriterLoop(next, reason);
}

bool CRecordingCore::BatchEnds(std::uint64_t batch, std::uint64_t next, bool offered) const {
    // One durable point per batch, after its last block: a backlog (a disk that was slow) is
    // taken a batch at a time, so that its durable points stay as far apart as ever. The few
    // blocks that came in while a batch was written (the rest of the capture period that
    // completed it) wait for the next batch: a durable point of their own would double the
    // syncs of every wake. A wake that brought less than a batch ends it when the queue is
    // empty.
    if (batch >= m_nWriterBatchBlocks)
        return true;
    return batch > 0 && !offered && next >= m_queue.Head();
}

void CRecordingCore::WaitForStopMarkAfterFailure(const std::string& reason) {
    // A write that failed after a stop or a device loss ended the recording: that end sets its
    // mark next, and with it who finishes the file (m_nStopState).
    if (reason.empty() && m_pWriter != nullptr)
        while (m_nStopAt.load(std::memory_order_acquire) ==
               std::numeric_limits<std::uint64_t>::max())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool CRecordingCore::DurableAfterBatch(std::string& reason) {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    if (m_pWriter == nullptr || !m_pWriter->IsOpen())
        return true;
    const std::uint64_t batchFrames = m_nWriterBatchBlocks * static_cast<std::uint64_t>(m_nBlockFrames);
    return m_pWriter->MakeDurableWhenDue(m_nSampleRate, batchFrames) || WriterFailed(reason);
}

void CRecordingCore::EndWriterLoop(std::uint64_t next, const std::string& reason) {
    if (m_bAbandon.load()) {
        // The window stopped waiting: what is still queued (the block whose write was cut
        // short too) is left out, and said so.
        const std::uint64_t stopAt = m_nStopAt.load(std::memory_order_acquire);
        for (std::uint64_t i = next; i < stopAt && i < m_queue.Head(); ++i)
            m_nAbandonedFrames +=
                static_cast<std::uint64_t>(m_queue.FrameCount(i)) + m_queue.GapBefore(i);
    }
    if (!reason.empty())
        Events().OnRecordingStopped(reason.c_str());
    // Between recordings the capture thread keeps only what may come before the next Record.
    m_queue.ReleaseTail();
    // A Stop ended the recording: its file is finished here, on the thread that waited for the
    // disk, so that the window need not.
    if (m_nStopState.load() == kStopWaiting || m_nStopState.load() == kStopHandedOver)
        FinishForStop();
    m_writerCall.Clear();
    m_bWriterRunning.store(false);
}

void CRecordingCore::DurableWhileIdle() {
    // A source that stopped delivering leaves the last blocks written but not yet durable,
    // since the writers make the file durable as the frames pass: a wait that brought nothing
    // does it. A failure closes the writer's file, and the next block reports it.
    std::lock_guard<std::mutex> lock(m_recordMutex);
    if (m_pWriter != nullptr && m_pWriter->IsOpen() &&
        m_pWriter->DurableFrames() < m_pWriter->FramesWritten())
        (void)m_pWriter->MakeDurable();
}

void CRecordingCore::AbandonFinish() {
    m_bAbandon.store(true);
    m_queue.Wake();
    InterruptWriter();
}

bool CRecordingCore::InterruptWriter() {
    return m_bAbandon.load() && m_bWriterRunning.load() && m_writerCall.Interrupt();
}

}  // namespace qh
