// One open ALSA capture device behind the wave-in stream interface: the reader thread that
// keeps the device drained into a ring. A PCM handle must not be used from two threads at once,
// so only the reader thread calls ALSA once the stream runs; Start, Stop and Reset hand their
// work to it and wait for it. The buffer queue's delivery thread fills buffers from the ring.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/AlsaWaveIn.h"
#include "capture/BufferQueue.h"
#include "capture/FrameRing.h"
#include "capture/ListedWaveInDriver.h"
#include "capture/WaveInApi.h"

namespace qh {

class CAlsaStream : public CDriverStream {
public:
    // Opens and configures pcmName for format; on success *out is a stopped stream with its
    // threads running. Returns WAVERR_BADFORMAT when the device refuses the format.
    static MMRESULT Create(const std::string& pcmName, const WAVEFORMATEX& format,
                           const AlsaDriverOptions& options, WAVEINPROC pfnCallback,
                           DWORD_PTR dwInstance, CAlsaStream** out);
    ~CAlsaStream() override;
    CAlsaStream(const CAlsaStream&) = delete;
    CAlsaStream& operator=(const CAlsaStream&) = delete;

    MMRESULT AddBuffer(WAVEHDR* hdr) override;
    MMRESULT Start() override;
    MMRESULT Stop() override;
    MMRESULT Reset() override;
    std::uint64_t LostFrames() const override { return m_queue.LostFrames(); }

    bool HasQueuedBuffers() const override;
    // Ends both threads and closes the device; no callback comes afterwards. Idempotent.
    void Shutdown() override;
    void Notify(UINT uMsg) override;

private:
    enum class Command { None, Start, Stop, Quit };

    CAlsaStream(snd_pcm_t* pcm, const WAVEFORMATEX& format, const AlsaDriverOptions& options,
                snd_pcm_uframes_t periodFrames, snd_pcm_uframes_t bufferFrames,
                WAVEINPROC pfnCallback, DWORD_PTR dwInstance);
    bool Launch();
    MMRESULT PostToReader(Command cmd);

    // Reader thread.
    void ReaderMain();
    MMRESULT Execute(Command cmd);
    bool Drain();  // true when frames arrived
    bool Recover(int err);
    void LoseDevice();

    snd_pcm_t* m_pcm;  // the reader thread's once the threads run
    const unsigned m_nRate;
    const std::size_t m_nFrameBytes;
    const snd_pcm_uframes_t m_nPeriodFrames;
    const snd_pcm_uframes_t m_nBufferFrames;
    const std::chrono::milliseconds m_noDataTimeout;
    const int m_pollTimeoutMs;

    CFrameRing m_ring;
    CRingSource m_ringSource{m_ring};
    std::vector<unsigned char> m_scratch;   // one period, the reader's landing place
    std::vector<struct pollfd> m_pollFds;   // wake-up descriptor first, then the PCM's
    int m_wakeFd = -1;  // eventfd that interrupts the reader's poll

    // Reader-only state.
    bool m_capturing = false;
    std::chrono::steady_clock::time_point m_lastData;

    std::mutex m_controlMutex;  // one Start/Stop/Reset at a time
    std::mutex m_mutex;         // the command hand-over below
    std::condition_variable m_cvDone;
    Command m_command = Command::None;
    std::uint64_t m_commandsDone = 0;
    MMRESULT m_commandResult = MMSYSERR_NOERROR;

    CBufferQueue m_queue;  // after the ring it reads, so it ends first
    std::thread m_reader;
};

}  // namespace qh
