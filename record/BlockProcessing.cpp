// ProcessBlock: the capture thread's work on every block (peaks, DC offset, writing).
#include <cerrno>
#include <cstdio>
#include <cstring>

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

    // While a WAV recording runs, the 16-bit conversion rides along with the DC pass. Only a
    // hint: the write below decides under the lock, and converts itself if this guessed wrong.
    const bool wavHint = s->m_bRecording.load(std::memory_order_relaxed) == 1 &&
                         s->m_bMp3.load(std::memory_order_relaxed) == 0;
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
        char reason[1300];
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(s->m_recordMutex);
            // A stop may have come between the test above and the lock.
            if (s->m_bRecording.load() == 1)
                ended = !s->WriteBlock(n, converted, reason, sizeof(reason));
        }
        if (ended)
            s->OnRecordingStopped(reason);
    }

    s->m_blockHistory.Publish(pf, n, peak);
}

bool CRecordingCore::WriteBlock(int nFrames, bool converted, char* reason, std::size_t cap) {
    bool ok;
    if (m_bFileIsMp3) {
        errno = 0;
        ok = m_encoder.Encode(m_pFile, m_pfBlock, nFrames) == 0;
        if (ok) {
            // About once a second the file reaches the system, so a killed program loses
            // little.
            m_nUnflushedMp3Frames += static_cast<std::uint64_t>(nFrames);
            if (m_nUnflushedMp3Frames >= static_cast<std::uint64_t>(m_nSampleRate)) {
                m_nUnflushedMp3Frames = 0;
                ok = std::fflush(m_pFile) == 0 && !std::ferror(m_pFile);
            }
        }
        if (ok) {
            m_nFramesWritten.fetch_add(nFrames);
            return true;
        }
        const int err = errno;
        // Nothing more goes into the file; its stream is dropped, the next recording starts a
        // fresh one.
        std::fclose(m_pFile);
        m_pFile = nullptr;
        m_encoder.EndStream(nullptr);
        m_bRecording.store(0);
        char duration[32];
        FormatDuration(m_nFramesWritten.load(), duration, sizeof(duration));
        std::snprintf(reason, cap,
                      "Unable to write to %s (%s). The recording was stopped; %s were saved.",
                      m_szRecordingPath, err != 0 ? std::strerror(err) : "encoder error", duration);
        return false;
    }

    if (!converted)
        qh::ConvertToPcm16(m_pfBlock, m_psPcm, nFrames * 2);
    ok = m_wavWriter.WriteBlock(m_psPcm, nFrames);
    m_pFile = m_wavWriter.File();  // a new take has a new file
    if (ok) {
        m_nFramesWritten.fetch_add(nFrames);
        return true;
    }
    // The writer has finished and closed its file with exactly the frames on disk.
    m_nFramesWritten.store(static_cast<std::int64_t>(m_wavWriter.FramesWritten()));
    m_bRecording.store(0);
    char duration[32];
    FormatDuration(m_nFramesWritten.load(), duration, sizeof(duration));
    std::snprintf(reason, cap, "%s The recording was stopped; %s were saved.",
                  m_wavWriter.ErrorText(), duration);
    return false;
}
