// ProcessBlock: the capture thread's work on every block (peaks, DC offset, writing).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record/RecordTexts.h"
#include "record/RecordingCore.h"
#include "record/SampleKernels.h"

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

    // While a recording that takes 16-bit samples runs, the conversion rides along with the DC
    // pass. Only a hint: the write below decides under the lock, and converts itself if this
    // guessed wrong.
    const bool wavHint = s->m_bRecording.load(std::memory_order_relaxed) == 1 &&
                         s->m_bWriterTakesPcm.load(std::memory_order_relaxed) == 1;
    bool converted = false;
    if (s->m_bCalibrateDc.load() == 1) {
        // The measured block keeps its DC component; the new offsets apply from the next one.
        float mean[2];
        qh::MeasureDc(pf, n, mean);
        s->m_fDcOffset[0].store(mean[0]);
        s->m_fDcOffset[1].store(mean[1]);
        s->m_bCalibrateDc.store(0);
        qh::TrackPeaks(pf, n, peak);
    } else {
        const float dc[2] = {s->m_fDcOffset[0].load(std::memory_order_relaxed),
                             s->m_fDcOffset[1].load(std::memory_order_relaxed)};
        if (wavHint) {
            qh::RemoveDcTrackPeaksAndConvert(pf, n, dc, peak, s->m_psPcm);
            converted = true;
        } else {
            qh::RemoveDcAndTrackPeaks(pf, n, dc, peak);
        }
    }
    s->m_fPeak[0].store(peak[0] > held[0] ? peak[0] : held[0], std::memory_order_relaxed);
    s->m_fPeak[1].store(peak[1] > held[1] ? peak[1] : held[1], std::memory_order_relaxed);

    if (s->m_bRecording.load(std::memory_order_acquire) == 1) {
        std::string reason;  // filled only when the recording ends
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(s->m_recordMutex);
            // A stop may have come between the test above and the lock.
            if (s->m_bRecording.load() == 1)
                ended = !s->WriteBlock(n, converted, reason);
        }
        if (ended)
            s->OnRecordingStopped(reason.c_str());
    }

    s->m_blockHistory.Publish(pf, n, peak);
}

bool CRecordingCore::WriteBlock(int nFrames, bool converted, std::string& reason) {
    const RecordBlock block{m_pfBlock, m_psPcm, converted, nFrames};
    const bool ok = m_pWriter->WriteBlock(block);
    m_pFile = m_pWriter->File();  // a new take has a new file
    if (ok) {
        m_nFramesWritten.fetch_add(nFrames);
        return true;
    }
    // The writer has closed its file, which holds exactly the frames it counts.
    m_nFramesWritten.store(static_cast<std::int64_t>(m_pWriter->FramesWritten()));
    m_bRecording.store(0);
    char duration[32];
    FormatDuration(m_nFramesWritten.load(), duration, sizeof(duration));
    reason = m_pWriter->ErrorText();
    reason += qh::texts::StoppedAndSaved(duration);
    NoteMp3Lost(reason);
    m_pFile = nullptr;
    m_pWriter = nullptr;
    return false;
}
