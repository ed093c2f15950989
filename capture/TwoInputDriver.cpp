/*
 * Captures two devices of one inner driver as a single 16-bit stereo stream. Each input cycles its
 * own small buffers through InnerProc, which pushes their frames into the aligner and queues the
 * buffer again. The caller's buffers wait in a separate queue that pulls combined frames from the
 * aligner through Available and Read. When one input is lost the other carries on and the caller
 * gets MM_WIM_INPUTLOST; when both are lost the whole stream is. Without a distinct second device,
 * the driver passes calls straight to the inner one.
 */
#include "capture/TwoInputDriver.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "capture/BufferQueue.h"

namespace qh {

namespace {

constexpr std::size_t kFrameBytes = 4;  // 16-bit stereo
// Each input's own buffers: one block each, as many as keep a server's fragment moving.
constexpr int kInnerBuffers = 4;
// One buffer is 2048 * 4 = 8192 bytes, about 43 ms of sound at 48 kHz.
constexpr DWORD kInnerFrames = 2048;

// The aligner is handed samples as 16-bit integers and sizes are reckoned with kFrameBytes, so no
// other layout may get past this test.
bool IsStereo16(const WAVEFORMATEX& f) {
    return (f.wFormatTag == WAVE_FORMAT_PCM || f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) &&
           f.nChannels == 2 && f.wBitsPerSample == 16 && f.nSamplesPerSec > 0;
}

}  // namespace

// The two inputs' streams, their buffers, and the queue of the caller's buffers, filled from
// the aligner.
class CPairStream : public CWaveInStream, private CFrameSource {
public:
    CPairStream(CWaveInDriver& inner, const WAVEFORMATEX& format, TwoInputMode mode,
                WAVEINPROC pfnCallback, DWORD_PTR dwInstance)
        : m_inner(inner),
          m_mode(mode),
          m_aligner(format.nSamplesPerSec, 2 * static_cast<std::size_t>(format.nSamplesPerSec)),
          m_pfnCallback(pfnCallback),
          m_dwInstance(dwInstance),
          m_queue(this, pfnCallback, dwInstance, kFrameBytes) {
        m_epoch = Clock::now();
    }

    // Also cleans up after an OpenInputs that failed halfway; lanes without a stream are skipped.
    ~CPairStream() override { Shutdown(); }

    // Opens both inputs; false when the first cannot be opened. A second that cannot is gone
    // from the start, and said so at Start.
    bool OpenInputs(UINT first, UINT second, const WAVEFORMATEX& format) {
        const UINT ids[2] = {first, second};
        for (int i = 0; i < 2; ++i) {
            Lane& lane = m_lanes[i];
            // Filled in before Open, which gets the lane's address as callback data: InnerProc
            // reads self on its first message, and that may arrive during Open.
            lane.self = this;
            lane.which = i;
            lane.memory.assign(kInnerBuffers * kInnerFrames * kFrameBytes, 0);
            if (m_inner.Open(&lane.stream, ids[i], &format, &CPairStream::InnerProc,
                             reinterpret_cast<DWORD_PTR>(&lane)) != MMSYSERR_NOERROR) {
                lane.stream = nullptr;
                if (i == 0)
                    return false;
                m_aligner.SetGone(CInputAligner::kSecond);
                m_secondMissing = true;
                continue;
            }
            for (int b = 0; b < kInnerBuffers; ++b) {
                WAVEHDR& hdr = lane.hdr[b];
                std::memset(&hdr, 0, sizeof(hdr));
                // The headers point into the lane's memory, so it must not be resized while the
                // input holds them. Buffer 1 starts at byte 8192.
                hdr.lpData = lane.memory.data() + b * kInnerFrames * kFrameBytes;
                hdr.dwBufferLength = kInnerFrames * kFrameBytes;
                PrepareHeader(&hdr);
                if (lane.stream->AddBuffer(&hdr) != MMSYSERR_NOERROR)
                    return false;
            }
        }
        // The queue starts only once the lanes are set up, since its thread reads what they feed.
        return m_queue.Launch(*this);
    }

    MMRESULT AddBuffer(WAVEHDR* hdr) override { return m_queue.Add(hdr); }

    MMRESULT Start() override {
        m_aligner.Restart(m_mode);
        // Marked again after every Restart, so that the aligner does not count on an input that
        // was never opened.
        if (m_secondMissing)
            m_aligner.SetGone(CInputAligner::kSecond);
        // Reset before the inputs start, because InnerProc stamps each block with the seconds
        // since this moment.
        m_epoch = Clock::now();
        // The first input is required, so its failure fails the call; a second that will not start
        // is treated as lost and the stream runs on.
        if (m_lanes[0].stream->Start() != MMSYSERR_NOERROR)
            return MMSYSERR_ERROR;
        if (m_lanes[1].stream != nullptr && m_lanes[1].stream->Start() != MMSYSERR_NOERROR)
            InputGone(1);
        // InputGone would return early for an input already marked gone, so the notice is sent
        // directly, and again on each Start.
        if (m_secondMissing)
            TellGone(1);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Stop() override {
        for (Lane& lane : m_lanes)
            if (lane.stream != nullptr)
                lane.stream->Stop();
        m_queue.Flush();
        return MMSYSERR_NOERROR;
    }

    // Concerns only the caller's buffers; the inputs are not stopped and keep their own.
    MMRESULT Reset() override { return m_queue.Reset(); }

    std::uint64_t LostFrames() const override {
        // Only the first input's losses enter the sum; what the second one drops is not counted
        // here.
        const HWAVEIN first = m_lanes[0].stream;
        return m_queue.LostFrames() + m_aligner.FirstOverflow() +
               (first != nullptr ? first->LostFrames() : 0);
    }

    bool HasQueuedBuffers() const { return m_queue.HasQueued(); }
    void Notify(UINT uMsg) { m_queue.Notify(uMsg); }

    void Shutdown() {
        // Set first, so that InnerProc does not queue again the buffers that Stop and Reset hand
        // back, which would leave the input with buffers at Close. The inputs close before the
        // queue shuts down because their callbacks use it.
        m_closing = true;
        for (Lane& lane : m_lanes) {
            if (lane.stream == nullptr)
                continue;
            lane.stream->Stop();
            lane.stream->Reset();
            for (WAVEHDR& hdr : lane.hdr)
                UnprepareHeader(&hdr);
            m_inner.Close(lane.stream);
            lane.stream = nullptr;
        }
        m_queue.Shutdown();
    }

private:
    // Its address is the inner stream's callback data, so a lane must stay in place while its
    // input is open.
    struct Lane {
        CPairStream* self = nullptr;
        int which = 0;
        HWAVEIN stream = nullptr;
        WAVEHDR hdr[kInnerBuffers] = {};
        std::vector<char> memory;
    };

    double Now() const {
        return std::chrono::duration<double>(Clock::now() - m_epoch).count();
    }

    // The queue's side.
    std::size_t Available(std::size_t) override { return m_aligner.Ready(); }
    std::size_t Read(void* dst, std::size_t frames) override {
        return m_aligner.Produce(static_cast<std::int16_t*>(dst), frames);
    }
    std::size_t Discard() override { return m_aligner.Discard(); }
    // With both inputs gone, the stream still lasts until the frames left in the aligner have been
    // read.
    bool Ended(std::size_t) override {
        return m_aligner.Gone(CInputAligner::kFirst) && m_aligner.Gone(CInputAligner::kSecond) &&
               m_aligner.Ready() == 0;
    }

    void TellGone(int which) {
        if (m_pfnCallback != nullptr)
            m_pfnCallback(this, MM_WIM_INPUTLOST, m_dwInstance, static_cast<DWORD_PTR>(which), 0);
    }

    void InputGone(int which) {
        // An input may be reported lost more than once, for instance by a failed Start and by its
        // driver; only the first report counts.
        if (m_aligner.Gone(which))
            return;
        m_aligner.SetGone(which);
        // For which = 0 this asks about input 1, and the other way round. With neither left, the
        // loss of the whole stream replaces the notice about one input.
        if (m_aligner.Gone(1 - which)) {
            m_queue.MarkLost();
            return;
        }
        TellGone(which);
        // The other input may now set the pace, or the first no longer waits for the second.
        m_queue.Wake();
    }

    // Each input's callback, on its driver's thread.
    static void InnerProc(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                          DWORD_PTR) {
        auto* lane = reinterpret_cast<Lane*>(dwInstance);
        CPairStream* self = lane->self;
        if (uMsg == MM_WIM_DEVICELOST) {
            if (!self->m_closing)
                self->InputGone(lane->which);
            return;
        }
        if (uMsg != MM_WIM_DATA)
            return;
        auto* hdr = reinterpret_cast<WAVEHDR*>(dwParam1);
        // A partly filled buffer counts only what was recorded: 4096 bytes are 1024 frames. An
        // empty one pushes nothing but is still queued again.
        const std::size_t frames = hdr->dwBytesRecorded / kFrameBytes;
        if (frames > 0)
            self->m_aligner.Push(lane->which, reinterpret_cast<const std::int16_t*>(hdr->lpData),
                                 frames, self->Now());
        if (self->m_closing)
            return;
        // Comes after Push, because from here on the input may overwrite the buffer's memory.
        hwi->AddBuffer(hdr);
        // The input that sets the pace hands the caller's buffers back on its own thread, so
        // its arrival costs no further wake-up; the other one's frames just wait.
        if (frames > 0 && lane->which == self->m_aligner.Pacer())
            self->m_queue.DeliverReady();
    }

    CWaveInDriver& m_inner;
    const TwoInputMode m_mode;
    CInputAligner m_aligner;
    Lane m_lanes[2];
    // Set once in OpenInputs and kept across restarts, unlike the aligner's own mark, which Start
    // has to renew.
    bool m_secondMissing = false;
    // Atomic because the closing thread sets it while the inputs' callbacks read it on theirs.
    std::atomic<bool> m_closing{false};
    const WAVEINPROC m_pfnCallback;
    const DWORD_PTR m_dwInstance;
    Clock::time_point m_epoch;
    CBufferQueue m_queue;  // last: its thread stops before the rest goes
};

MMRESULT CTwoInputDriver::Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx,
                               WAVEINPROC pfnCallback, DWORD_PTR dwInstance) {
    // With no second input, or the same device as both, the caller gets a plain stream of the
    // inner driver.
    if (m_second < 0 || static_cast<UINT>(m_second) == uDeviceID)
        return m_inner.Open(phwi, uDeviceID, pwfx, pfnCallback, dwInstance);
    if (phwi == nullptr || pwfx == nullptr)
        return MMSYSERR_INVALPARAM;
    *phwi = nullptr;
    if (!IsStereo16(*pwfx))
        return WAVERR_BADFORMAT;
    auto stream = std::make_unique<CPairStream>(m_inner, *pwfx, m_mode, pfnCallback, dwInstance);
    // On failure the unique_ptr destroys the stream, and that closes any input already open.
    if (!stream->OpenInputs(uDeviceID, static_cast<UINT>(m_second), *pwfx))
        return MMSYSERR_ERROR;
    *phwi = stream.release();
    static_cast<CPairStream*>(*phwi)->Notify(MM_WIM_OPEN);
    return MMSYSERR_NOERROR;
}

MMRESULT CTwoInputDriver::Close(HWAVEIN hwi) {
    // Open may have returned a plain inner stream; the cast tells the two apart and sends those to
    // the inner driver.
    auto* pair = dynamic_cast<CPairStream*>(hwi);
    if (pair == nullptr)
        return m_inner.Close(hwi);
    if (pair->HasQueuedBuffers())
        return WAVERR_STILLPLAYING;
    // The inputs are closed before the notice, so none of their callbacks can follow MM_WIM_CLOSE,
    // and the stream still exists while the caller handles it.
    pair->Shutdown();
    pair->Notify(MM_WIM_CLOSE);
    delete pair;
    return MMSYSERR_NOERROR;
}

}  // namespace qh
