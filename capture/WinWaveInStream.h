// One open Windows capture device behind the wave-in stream interface: the system device
// feeding a ring, and the shared buffer queue reading it. The system device's thread only
// copies and notifies; every callback to the caller comes from the queue's delivery thread.
#pragma once

#include <cstdint>

#include "capture/BufferQueue.h"
#include "capture/FrameRing.h"
#include "capture/WaveInApi.h"
#include "capture/WinWaveIn.h"
#include "capture/WinWaveInDevice.h"

namespace qh {

class CWinWaveInStream : public CWaveInStream {
public:
    // Opens system device nSystemDevice (or the wave mapper) for format; on success *out is a
    // stopped stream with its threads running. The system's refusal is passed on as its code.
    static MMRESULT Create(unsigned nSystemDevice, const WAVEFORMATEX& format,
                           const WinDriverOptions& options, WAVEINPROC pfnCallback,
                           DWORD_PTR dwInstance, CWinWaveInStream** out);
    ~CWinWaveInStream() override;
    CWinWaveInStream(const CWinWaveInStream&) = delete;
    CWinWaveInStream& operator=(const CWinWaveInStream&) = delete;

    MMRESULT AddBuffer(WAVEHDR* hdr) override;
    MMRESULT Start() override;
    MMRESULT Stop() override;
    MMRESULT Reset() override;
    std::uint64_t LostFrames() const override;

    bool HasQueuedBuffers() const { return m_queue.HasQueued(); }
    // Closes the system device and ends the delivery thread; no callback comes afterwards.
    void Shutdown();
    void Notify(UINT uMsg) { m_queue.Notify(uMsg); }

private:
    CWinWaveInStream(const WAVEFORMATEX& format, const WinDriverOptions& options,
                     WAVEINPROC pfnCallback, DWORD_PTR dwInstance);
    static void OnArrived(void* pUser);
    static void OnLost(void* pUser);

    CFrameRing m_ring;
    CRingSource m_ringSource{m_ring};
    CBufferQueue m_queue;
    CWinWaveInDevice m_device;  // last, so it is closed before the queue it notifies goes
};

}  // namespace qh
