// One open ALSA capture device behind the wave-in stream interface. A PCM handle must not be
// used from two threads at once, so only the reader thread calls ALSA once the stream runs;
// Start, Stop and Reset hand their work to it (and to the delivery thread) and wait for it.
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
#include "capture/FrameRing.h"
#include "capture/WaveInApi.h"

namespace qh {

// The ALSA sample format for a wave-in format of ours, or SND_PCM_FORMAT_UNKNOWN when the
// format is not one we capture (2 channels of 8, 16 or 24-bit PCM).
snd_pcm_format_t AlsaFormatFor(const WAVEFORMATEX& format);

class CAlsaStream : public CWaveInStream {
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
    std::uint64_t LostFrames() const override { return m_lostFrames.load(); }

    bool HasQueuedBuffers();
    // Ends both threads and closes the device; no callback comes afterwards. Idempotent.
    void Shutdown();
    // Sends a message to the callback on the calling thread (open and close notices).
    void Notify(UINT uMsg);

private:
    enum class Command { None, Start, Stop, Quit };

    CAlsaStream(snd_pcm_t* pcm, const WAVEFORMATEX& format, const AlsaDriverOptions& options,
                snd_pcm_uframes_t periodFrames, snd_pcm_uframes_t bufferFrames,
                WAVEINPROC pfnCallback, DWORD_PTR dwInstance);
    bool Launch();
    bool OnDeliveryThread() const;
    MMRESULT PostToReader(Command cmd);

    // Reader thread.
    void ReaderMain();
    MMRESULT Execute(Command cmd);
    bool Drain();  // true when frames arrived
    bool Recover(int err);
    void LoseDevice();

    // Delivery thread; each step is entered and left with m_mutex held.
    void DeliveryMain();
    bool DeliveryStep(std::unique_lock<std::mutex>& lk);
    void HandBack(WAVEHDR* hdr, std::unique_lock<std::mutex>& lk);
    bool FillHead();
    WAVEHDR* PopHead();
    DWORD UsableBytes(const WAVEHDR* hdr) const;

    snd_pcm_t* m_pcm;  // the reader thread's once the threads run
    const unsigned m_nRate;
    const std::size_t m_nFrameBytes;
    const snd_pcm_uframes_t m_nPeriodFrames;
    const snd_pcm_uframes_t m_nBufferFrames;
    const std::chrono::milliseconds m_noDataTimeout;
    const int m_pollTimeoutMs;
    const WAVEINPROC m_pfnCallback;
    const DWORD_PTR m_dwInstance;

    CFrameRing m_ring;
    std::vector<unsigned char> m_scratch;   // one period, the reader's landing place
    std::vector<struct pollfd> m_pollFds;   // wake-up descriptor first, then the PCM's
    std::chrono::milliseconds m_stallOnce;  // tests: hold the reader up once
    std::uint64_t m_stallAfterFrames;
    int m_wakeFd = -1;  // eventfd that interrupts the reader's poll

    // Reader-only state.
    bool m_capturing = false;
    std::chrono::steady_clock::time_point m_lastData;
    std::uint64_t m_framesRead = 0;

    std::mutex m_controlMutex;  // one Start/Stop/Reset at a time
    std::mutex m_mutex;         // everything below
    std::condition_variable m_cvDelivery;
    std::condition_variable m_cvDone;
    Command m_command = Command::None;
    std::uint64_t m_commandsDone = 0;
    MMRESULT m_commandResult = MMSYSERR_NOERROR;
    WAVEHDR* m_head = nullptr;  // queued buffers, linked through lpNext
    WAVEHDR* m_tail = nullptr;
    bool m_flushRequested = false;
    bool m_resetRequested = false;
    bool m_inCallback = false;
    bool m_lost = false;
    bool m_lostSent = false;
    bool m_quit = false;

    std::atomic<std::uint64_t> m_lostFrames{0};
    std::thread m_reader;
    std::thread m_delivery;
    std::thread::id m_deliveryId;
};

}  // namespace qh
