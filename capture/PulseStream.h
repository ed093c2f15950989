// One record stream on the sound server behind the wave-in stream interface. libpulse's thread
// takes what the server hands over (one fragment of 180 ms at a time) into a ring and
// never waits; the shared buffer queue's delivery thread fills the buffers from it and makes the
// callbacks, so a block callback may fall seconds behind without the server dropping anything.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/PulseConnection.h"
#include "capture/BufferQueue.h"
#include "capture/FrameRing.h"
#include "capture/ListedWaveInDriver.h"
#include "capture/PulseWaveIn.h"
#include "capture/WaveInApi.h"

namespace qh {

// The server's sample format for a wave-in format of ours, or PA_SAMPLE_INVALID when the
// format is not one we capture (2 channels of 8, 16 or 24-bit PCM).
pa_sample_format_t PulseFormatFor(const WAVEFORMATEX& format);

class CPulseStream : public CDriverStream {
public:
    // Opens a stream from source (empty: the default input, following it when it changes) on
    // a connection that is ready, which it shares with the driver's other streams. On success
    // *out is a stopped stream.
    static MMRESULT Create(std::shared_ptr<CPulseConnection> conn, const std::string& source,
                           const WAVEFORMATEX& format, const PulseDriverOptions& options,
                           WAVEINPROC pfnCallback, DWORD_PTR dwInstance, CPulseStream** out);
    ~CPulseStream() override;
    CPulseStream(const CPulseStream&) = delete;
    CPulseStream& operator=(const CPulseStream&) = delete;

    MMRESULT AddBuffer(WAVEHDR* hdr) override { return m_queue.Add(hdr); }
    MMRESULT Start() override;
    MMRESULT Stop() override;
    MMRESULT Reset() override;
    std::uint64_t LostFrames() const override { return m_queue.LostFrames(); }

    bool HasQueuedBuffers() const override { return m_queue.HasQueued(); }
    // Ends the stream, the connection once no other stream holds it, and the delivery thread;
    // no callback comes afterwards.
    void Shutdown() override;
    void Notify(UINT uMsg) override { m_queue.Notify(uMsg); }

private:
    CPulseStream(std::shared_ptr<CPulseConnection> conn, const WAVEFORMATEX& format,
                 const PulseDriverOptions& options, WAVEINPROC pfnCallback, DWORD_PTR dwInstance);
    MMRESULT Connect(const std::string& source, const WAVEFORMATEX& format);
    // With the loop's lock held.
    void Halt();
    void Lose();
    void Push(const void* data, std::size_t frames);
    void Account(std::size_t frames);

    static void OnRead(pa_stream* s, std::size_t nbytes, void* user);
    static void OnStreamState(pa_stream* s, void* user);
    static void OnConnectionLost(void* user);
    static void OnQuietTimer(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                             void* user);

    const unsigned m_nRate;
    const std::size_t m_nFrameBytes;
    const std::size_t m_nFragmentFrames;
    const std::chrono::milliseconds m_noDataTimeout;

    CFrameRing m_ring;  // libpulse's thread writes, the queue's thread reads
    CRingSource m_source;
    CBufferQueue m_queue;
    std::shared_ptr<CPulseConnection> m_shared;  // with the driver's other streams
    CPulseConnection& m_conn;                    // *m_shared, until Shutdown
    pa_stream* m_stream = nullptr;
    pa_time_event* m_quietTimer = nullptr;

    // Under the loop's lock.
    bool m_capturing = false;
    bool m_closing = false;
    bool m_haveData = false;
    std::chrono::steady_clock::time_point m_lastData;
    // A silence of the server being judged: since when, and what came after it so far.
    bool m_gapOpen = false;
    std::chrono::steady_clock::time_point m_gapFrom;
    std::chrono::steady_clock::time_point m_gapJudgeAt;
    std::uint64_t m_gapFrames = 0;

    std::atomic<bool> m_lost{false};
};

}  // namespace qh
