#include "capture/WinWaveInStream.h"

#include <algorithm>
#include <new>

namespace qh {

MMRESULT CWinWaveInStream::Create(unsigned nSystemDevice, const WAVEFORMATEX& format,
                                  const WinDriverOptions& options, WAVEINPROC pfnCallback,
                                  DWORD_PTR dwInstance, CWinWaveInStream** out) {
    *out = nullptr;
    auto* stream = new (std::nothrow) CWinWaveInStream(format, options, pfnCallback, dwInstance);
    if (stream == nullptr)
        return MMSYSERR_NOMEM;
    const unsigned r = stream->m_device.Open(nSystemDevice, format.nSamplesPerSec,
                                             format.wBitsPerSample, format.nChannels,
                                             std::max(1u, options.systemBufferFrames),
                                             std::max(2u, options.systemBuffers));
    if (r != MMSYSERR_NOERROR) {
        delete stream;
        return static_cast<MMRESULT>(r);
    }
    if (!stream->m_queue.Launch(stream->m_ringSource)) {
        delete stream;
        return MMSYSERR_NOMEM;
    }
    *out = stream;
    return MMSYSERR_NOERROR;
}

CWinWaveInStream::CWinWaveInStream(const WAVEFORMATEX& format, const WinDriverOptions& options,
                                   WAVEINPROC pfnCallback, DWORD_PTR dwInstance)
    // Never less than what the system buffers hold together, which may come back at once.
    : m_ring(static_cast<std::size_t>(
                 std::max(options.ringSeconds * format.nSamplesPerSec,
                          2.0 * options.systemBufferFrames * std::max(2u, options.systemBuffers))),
             format.nBlockAlign),
      m_queue(this, pfnCallback, dwInstance, format.nBlockAlign),
      m_device(*this) {
    m_device.SetNoDataTimeout(options.noDataTimeoutMs);
}

CWinWaveInStream::~CWinWaveInStream() {
    Shutdown();
}

void CWinWaveInStream::Shutdown() {
    // The device's thread notifies the queue: it ends first.
    m_device.Close();
    m_queue.Shutdown();
}

void CWinWaveInStream::Captured(const void* data, std::size_t frames) {
    const std::size_t stored = m_ring.Write(data, frames);
    // The delivery side is more than a ring behind: what does not fit is dropped here, and
    // counted to the frame.
    if (stored < frames)
        m_queue.AddLostFrames(frames - stored);
    // The delivery thread, not this one, hands the caller's buffers back: a late callback would
    // hold up the system's buffers, which cover under a second, where the ring covers seconds.
    if (stored > 0)
        m_queue.NotifyFramesArrived();
}

void CWinWaveInStream::Failed() {
    m_queue.MarkLost();
}

MMRESULT CWinWaveInStream::AddBuffer(WAVEHDR* hdr) {
    return m_queue.Add(hdr);
}

MMRESULT CWinWaveInStream::Start() {
    if (m_queue.IsLost())
        return MMSYSERR_ERROR;
    return static_cast<MMRESULT>(m_device.Start());
}

// Waiting for the delivery thread from inside a callback would wait for ourselves.
MMRESULT CWinWaveInStream::Stop() {
    if (m_queue.OnDeliveryThread())
        return MMSYSERR_ERROR;
    // When it returns, the system has handed back every buffer, the part-filled one with only
    // the frames it recorded, and the ring holds all there will be.
    m_device.Stop();
    m_queue.Flush();
    return MMSYSERR_NOERROR;
}

MMRESULT CWinWaveInStream::Reset() {
    if (m_queue.OnDeliveryThread())
        return MMSYSERR_ERROR;
    m_device.Stop();
    return m_queue.Reset();
}

std::uint64_t CWinWaveInStream::LostFrames() const {
    return m_queue.LostFrames();
}

}  // namespace qh
