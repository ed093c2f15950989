// One open Windows capture device behind the wave-in stream interface. The system device's
// thread puts each buffer the system hands back into a ring of a few seconds and wakes the
// shared buffer queue, whose delivery thread fills the caller's buffers from the ring and makes
// every callback; so a callback may fall seconds behind before the system runs out of buffers,
// and what does not fit the ring is counted to the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/BufferQueue.h"
#include "capture/FrameRing.h"
#include "capture/ListedWaveInDriver.h"
#include "capture/WaveInApi.h"
#include "capture/WinWaveIn.h"
#include "capture/WinWaveInDevice.h"

namespace qh {

class CWinWaveInStream : public CDriverStream, private CWinWaveInDevice::ISink {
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

    bool HasQueuedBuffers() const override { return m_queue.HasQueued(); }
    void Shutdown() override;
    void Notify(UINT uMsg) override { m_queue.Notify(uMsg); }

private:
    CWinWaveInStream(const WAVEFORMATEX& format, const WinDriverOptions& options,
                     WAVEINPROC pfnCallback, DWORD_PTR dwInstance);
    void Captured(const void* data, std::size_t frames) override;
    void Failed() override;

    CFrameRing m_ring;
    CRingSource m_ringSource{m_ring};
    CBufferQueue m_queue;
    CWinWaveInDevice m_device;  // last, so it is closed before the ring and queue it feeds go
};

}  // namespace qh
