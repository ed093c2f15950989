// ProcessBlock: the capture thread's work on every block (peaks, DC offset, the hand-off to
// the writer thread), and the writer thread's write of one block.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "record/RecordTexts.h"
#include "record/RecordingCore.h"
#include "record/SampleKernels.h"

namespace qh {

void CRecordingCore::ProcessBlock(void* pUser, int* pFrames) {
    auto* s = static_cast<CRecordingCore*>(pUser);
    int n = *pFrames;
    if (n > s->m_nBlockFrames)
        n = s->m_nBlockFrames;
    if (n < 0)
        n = 0;
    float* pf = s->m_pfBlock;

    // The meter's peaks grow across blocks until it has read them; the display also wants each
    // block's own. So the kernels measure the block from the floor, and the running peaks take
    // the larger of the two: the same values as raising the running peaks directly.
    float held[2];
    if (s->m_bPeaksRead.load() == 1) {
        held[0] = -100.0f;
        held[1] = -100.0f;
        s->m_bPeaksRead.store(0);
    } else {
        held[0] = s->m_fPeak[0].load(std::memory_order_relaxed);
        held[1] = s->m_fPeak[1].load(std::memory_order_relaxed);
    }
    float peak[2] = {CBlockHistory::kNoPeak, CBlockHistory::kNoPeak};

    // The block goes to the writer's queue while recording, and between recordings too when
    // seconds are kept before Record (the queue then drops its oldest itself), converted to
    // 16-bit in the pass that removes the offset. The disk is never waited for here: a queue
    // that is full loses the block, and the loss is counted. Only a source that runs as fast as
    // it is taken (no clock of its own) is held up until the writer has room instead.
    const std::size_t keep = s->m_nKeepBlocks.load(std::memory_order_relaxed);
    const bool recording = s->m_bRecording.load(std::memory_order_acquire) == 1;
    // A hands-free recording counts each take's length itself, and wakes the writer only
    // while it holds the queue.
    const bool takes = recording && s->m_bTakes.load() == 1;
    bool heldPastStop = false;
    std::int16_t* queued = nullptr;
    // While recording, sound lost before this block becomes silence in front of it: the
    // input's own losses (overruns, and a source that delivered nothing for a while, which the
    // driver counts from the time that passed without sound) and the blocks a full queue
    // turned away. The recording's length counts them all.
    std::uint64_t lostBefore = 0;
    if (recording) {
        lostBefore = s->TakeDeviceLosses();
        if (!takes)
            s->m_nFramesCaptured.fetch_add(static_cast<std::int64_t>(n + lostBefore),
                                           std::memory_order_relaxed);
    }
    if (recording || keep > 0) {
        queued = s->m_queue.Reserve(keep);
        if (queued == nullptr && recording && s->m_pWaveIn->PacedByConsumer()) {
            while (queued == nullptr && s->m_bRecording.load() == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                queued = s->m_queue.Reserve(keep);
            }
            // Stopped while held up: the block itself came after the stop, and is no sound the
            // recording lost.
            heldPastStop = queued == nullptr;
            if (heldPastStop)
                s->m_nFramesCaptured.fetch_sub(static_cast<std::int64_t>(n),
                                               std::memory_order_relaxed);
        }
    }

    if (s->m_bCalibrateDc.load() == 1) {
        // The measured block keeps its DC component; the new offsets apply from the next one.
        float mean[2];
        qh::MeasureDc(pf, n, mean);
        s->m_fDcOffset[0].store(mean[0]);
        s->m_fDcOffset[1].store(mean[1]);
        s->m_bCalibrateDc.store(0);
        qh::TrackPeaks(pf, n, peak);
        if (queued != nullptr)
            qh::ConvertToPcm16(pf, queued, n * s->m_nChannels);
    } else {
        const float dc[2] = {s->m_fDcOffset[0].load(std::memory_order_relaxed),
                             s->m_fDcOffset[1].load(std::memory_order_relaxed)};
        if (queued != nullptr)
            qh::RemoveDcTrackPeaksAndConvert(pf, n, dc, peak, queued);
        else
            qh::RemoveDcAndTrackPeaks(pf, n, dc, peak);
    }
    s->m_fPeak[0].store(peak[0] > held[0] ? peak[0] : held[0], std::memory_order_relaxed);
    s->m_fPeak[1].store(peak[1] > held[1] ? peak[1] : held[1], std::memory_order_relaxed);

    if (queued != nullptr) {
        const std::uint64_t gap = recording ? s->m_nGapPending.exchange(0) + lostBefore : 0;
        const std::int64_t first = s->m_nStreamFrames + static_cast<std::int64_t>(gap);
        s->m_nStreamFrames = first + n;
        if (takes)
            s->TakesFeed(queued, n, first, peak[0] > peak[1] ? peak[0] : peak[1]);
        s->m_queue.Commit(n, gap, first);
        if (takes)
            s->TakesHandOff();
        if (recording && (!takes || s->m_bWriterHasTail.load()) &&
            s->m_queue.Head() - s->m_queue.Tail() >= s->m_nWriterBatchBlocks)
            s->m_queue.Notify();
    } else if (heldPastStop) {
        s->m_nGapPending.fetch_add(lostBefore);
    } else if (recording) {
        s->m_nQueueLost.fetch_add(static_cast<std::uint64_t>(n));
        s->m_nGapPending.fetch_add(static_cast<std::uint64_t>(n) + lostBefore);
    }

    s->m_blockHistory.Publish(pf, n, peak);
}

std::uint64_t CRecordingCore::TakeDeviceLosses() {
    // The capture thread takes them before each block, a stop takes the rest: whoever moves
    // the mark counts the frames, never both.
    const std::uint64_t lost = m_pWaveIn ? m_pWaveIn->GetLostFrames() : 0;
    std::uint64_t seen = m_nDeviceLostSeen.load();
    while (lost > seen)
        if (m_nDeviceLostSeen.compare_exchange_weak(seen, lost))
            return lost - seen;
    return 0;
}

bool CRecordingCore::WriteBlock(std::uint64_t index, std::string& reason) {
    const std::uint64_t gap = m_queue.GapBefore(index);
    if (gap > 0 && !WriteSilence(gap, reason))
        return false;
    return WritePcm(m_queue.Frames(index), m_queue.FrameCount(index), reason);
}

bool CRecordingCore::WriteSilence(std::uint64_t nFrames, std::string& reason) {
    const std::int64_t at = m_nFramesWritten.load();
    std::uint64_t written = 0;
    bool ok = true;
    while (written < nFrames && ok && !m_bAbandon.load()) {
        const std::uint64_t left = nFrames - written;
        const int chunk = left < static_cast<std::uint64_t>(m_nBlockFrames)
                              ? static_cast<int>(left)
                              : m_nBlockFrames;
        ok = WritePcm(m_silence.data(), chunk, reason);
        if (ok)
            written += static_cast<std::uint64_t>(chunk);
    }
    if (written > 0) {
        if (m_nFills < kFillsTold)
            m_fills[m_nFills] = SFill{at, written};
        ++m_nFills;
        m_nFilledFrames.fetch_add(written);
    }
    return ok;
}

bool CRecordingCore::WritePcm(const std::int16_t* psPcm, int nFrames, std::string& reason) {
    const RecordBlock block{psPcm, nFrames};
    const bool ok = m_pWriter->WriteBlock(block);
    if (ok) {
        m_nFramesWritten.fetch_add(nFrames);
        return true;
    }
    return WriterFailed(reason);
}

bool CRecordingCore::WriterFailed(std::string& reason) {
    // The writer has closed its file, which holds exactly the frames it counts.
    m_nFramesWritten.store(static_cast<std::int64_t>(m_pWriter->FramesWritten()));
    if (!EndRecordingFlag()) {
        // A stop (or the loss of the device) ended the recording first: the file is finished
        // on its behalf, and it tells the user.
        m_strDrainError = m_pWriter->ErrorText();
        return false;
    }
    char duration[32];
    FormatDuration(m_nFramesWritten.load(), duration, sizeof(duration));
    reason = m_pWriter->ErrorText();
    reason += qh::texts::StoppedAndSaved(duration);
    NoteMp3Lost(reason);
    m_pWriter = nullptr;
    return false;
}

}  // namespace qh
