#include "capture/PulseStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qh {

namespace {

constexpr int kConnectTimeoutMs = 3000;
constexpr int kCommandTimeoutMs = 5000;

// The fragment: 180 ms (7938 frames at 44100 Hz), which the server hands over at once, so
// capture wakes about five and a half times a second. PulseAudio hands a fragment of 32 KiB or
// more (8192 frames, 186 ms, was ours) over in two parts, the fragment and the few frames its
// source rendered beyond it, and this thread woke for each: twice as often for 6 ms more. Nothing
// waits on the latency but the display, which keeps its own time, and the file, which needs
// every frame rather than early ones.
std::size_t FragmentFramesFor(unsigned rate) {
    return static_cast<std::size_t>(std::lround(rate * 0.180));
}

// Fragments come every 180 ms; a silence longer than two of them and a little is the server
// delivering nothing (a switch of the default input, a stall), and what followed it is judged
// half a second later, when any backlog has come in.
constexpr auto kGapJudgeDelay = std::chrono::milliseconds(500);

}  // namespace

pa_sample_format_t PulseFormatFor(const WAVEFORMATEX& f) {
    if (f.nChannels != 2)
        return PA_SAMPLE_INVALID;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (f.cbSize < 22)
            return PA_SAMPLE_INVALID;
        // The record is packed and may sit at any address: copy it out before reading.
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(&ext, &f, sizeof(ext));
        GUID subFormat;
        std::memcpy(&subFormat, &ext.SubFormat, sizeof(subFormat));
        if (!(subFormat == KSDATAFORMAT_SUBTYPE_PCM))
            return PA_SAMPLE_INVALID;
        if (ext.Samples.wValidBitsPerSample > f.wBitsPerSample)
            return PA_SAMPLE_INVALID;
    } else if (f.wFormatTag != WAVE_FORMAT_PCM) {
        return PA_SAMPLE_INVALID;
    }
    if (f.nSamplesPerSec == 0 || f.nSamplesPerSec > PA_RATE_MAX ||
        f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return PA_SAMPLE_INVALID;
    switch (f.wBitsPerSample) {
        case 8:
            return PA_SAMPLE_U8;
        case 16:
            return PA_SAMPLE_S16LE;
        case 24:
            return PA_SAMPLE_S24LE;
        default:
            return PA_SAMPLE_INVALID;
    }
}

MMRESULT CPulseStream::Create(std::shared_ptr<CPulseConnection> conn, const std::string& source,
                              const WAVEFORMATEX& format, const PulseDriverOptions& options,
                              WAVEINPROC pfnCallback, DWORD_PTR dwInstance, CPulseStream** out) {
    *out = nullptr;
    if (PulseFormatFor(format) == PA_SAMPLE_INVALID)
        return WAVERR_BADFORMAT;
    std::unique_ptr<CPulseStream> stream(new (std::nothrow) CPulseStream(
        std::move(conn), format, options, pfnCallback, dwInstance));
    if (!stream)
        return MMSYSERR_NOMEM;
    const MMRESULT result = stream->Connect(source, format);
    if (result != MMSYSERR_NOERROR)
        return result;
    if (!stream->m_queue.Launch(stream->m_source))
        return MMSYSERR_NOMEM;
    *out = stream.release();
    return MMSYSERR_NOERROR;
}

CPulseStream::CPulseStream(std::shared_ptr<CPulseConnection> conn, const WAVEFORMATEX& format,
                           const PulseDriverOptions& options, WAVEINPROC pfnCallback,
                           DWORD_PTR dwInstance)
    : m_nRate(format.nSamplesPerSec),
      m_nFrameBytes(format.nBlockAlign),
      m_nFragmentFrames(FragmentFramesFor(format.nSamplesPerSec)),
      m_noDataTimeout(options.noDataTimeoutMs),
      m_ring(static_cast<std::size_t>(std::max(options.ringSeconds, 0.5) * format.nSamplesPerSec),
             format.nBlockAlign),
      m_source(m_ring),
      m_queue(this, pfnCallback, dwInstance, format.nBlockAlign),
      m_shared(std::move(conn)),
      m_conn(*m_shared) {}

MMRESULT CPulseStream::Connect(const std::string& source, const WAVEFORMATEX& format) {
    pa_sample_spec spec;
    spec.format = PulseFormatFor(format);
    spec.rate = format.nSamplesPerSec;
    spec.channels = 2;
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);

    m_conn.Lock();
    if (!m_conn.Ready()) {
        m_conn.Unlock();
        return MMSYSERR_ERROR;
    }
    m_stream = pa_stream_new(m_conn.Context(), "Recording", &spec, &map);
    if (m_stream == nullptr) {
        m_conn.Unlock();
        return WAVERR_BADFORMAT;
    }
    m_conn.Watch(this, &CPulseStream::OnConnectionLost);
    pa_stream_set_state_callback(m_stream, &CPulseStream::OnStreamState, this);
    pa_stream_set_read_callback(m_stream, &CPulseStream::OnRead, this);

    pa_buffer_attr attr;
    // While a late block callback holds this thread up, the server keeps what comes, as much
    // as our ring would; what it drops beyond that shows as a silence and is counted (Account).
    attr.maxlength = static_cast<std::uint32_t>(m_ring.Capacity() * m_nFrameBytes);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(m_nFragmentFrames * m_nFrameBytes);
    // The default input is followed wherever the desktop moves it; a source chosen by name is
    // never swapped for another microphone behind the user's back.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (!source.empty())
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    bool ok = pa_stream_connect_record(m_stream, source.empty() ? nullptr : source.c_str(), &attr,
                                       flags) == 0;
    ok = ok && m_conn.WaitUntil(
                   [this] {
                       const pa_stream_state_t s = pa_stream_get_state(m_stream);
                       return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
                   },
                   kConnectTimeoutMs);
    ok = ok && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    if (ok)
        m_quietTimer = pa_context_rttime_new(m_conn.Context(), PA_USEC_INVALID,
                                             &CPulseStream::OnQuietTimer, this);
    m_conn.Unlock();
    return ok ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

CPulseStream::~CPulseStream() {
    Shutdown();
}

void CPulseStream::Shutdown() {
    if (m_shared) {
        m_conn.Lock();
        m_conn.Unwatch(this);
        m_closing = true;
        m_capturing = false;
        if (m_quietTimer != nullptr)
            pa_threaded_mainloop_get_api(m_conn.Loop())->time_free(m_quietTimer);
        m_quietTimer = nullptr;
        if (m_stream != nullptr) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        m_conn.Unlock();
    }
    // The last stream of the connection ends it, and its thread: no callback comes after.
    m_shared.reset();
    m_queue.Shutdown();
}

MMRESULT CPulseStream::Start() {
    // Waiting for the delivery thread from inside a callback would wait for ourselves.
    if (!m_shared || m_queue.OnDeliveryThread() || m_conn.InLoopThread())
        return MMSYSERR_ERROR;
    m_conn.Lock();
    MMRESULT result = MMSYSERR_NOERROR;
    if (m_lost || m_stream == nullptr) {
        result = MMSYSERR_ERROR;
    } else if (!m_capturing) {
        m_capturing = true;
        m_haveData = false;
        m_gapOpen = false;
        m_lastData = std::chrono::steady_clock::now();
        if (!m_conn.Finish(pa_stream_cork(m_stream, 0, nullptr, nullptr), kCommandTimeoutMs)) {
            m_capturing = false;
            result = MMSYSERR_ERROR;
        } else if (m_quietTimer != nullptr) {
            pa_context_rttime_restart(m_conn.Context(), m_quietTimer,
                                      pa_rtclock_now() + m_noDataTimeout.count() * PA_USEC_PER_MSEC);
        }
    }
    m_conn.Unlock();
    return result;
}

void CPulseStream::Halt() {
    if (!m_capturing)
        return;
    m_capturing = false;
    if (m_quietTimer != nullptr)
        pa_context_rttime_restart(m_conn.Context(), m_quietTimer, PA_USEC_INVALID);
    if (m_lost || m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    // Data already on its way arrives before the replies, and is dropped as it comes; the
    // server's own backlog is dropped too, so a later Start begins with the present.
    m_conn.Finish(pa_stream_cork(m_stream, 1, nullptr, nullptr), kCommandTimeoutMs);
    m_conn.Finish(pa_stream_flush(m_stream, nullptr, nullptr), kCommandTimeoutMs);
}

MMRESULT CPulseStream::Stop() {
    if (!m_shared || m_queue.OnDeliveryThread() || m_conn.InLoopThread())
        return MMSYSERR_ERROR;
    m_conn.Lock();
    Halt();
    m_conn.Unlock();
    m_queue.Flush();
    return MMSYSERR_NOERROR;
}

MMRESULT CPulseStream::Reset() {
    if (!m_shared || m_queue.OnDeliveryThread() || m_conn.InLoopThread())
        return MMSYSERR_ERROR;
    m_conn.Lock();
    Halt();
    m_conn.Unlock();
    return m_queue.Reset();
}

void CPulseStream::Lose() {
    if (m_closing || m_lost.exchange(true))
        return;
    m_capturing = false;
    m_queue.MarkLost();
}

void CPulseStream::Push(const void* data, std::size_t frames) {
    const std::size_t stored = m_ring.Write(data, frames);
    // The delivery side is more than a ring behind: what does not fit is dropped here, and
    // counted to the frame.
    if (stored < frames)
        m_queue.AddLostFrames(frames - stored);
    // Handed back from this thread: the fragment that woke it costs no second wake-up.
    m_queue.DeliverReady();
}

// Counts what the server never delivered: after a silence, the time that passed against the
// frames that came.
void CPulseStream::Account(std::size_t frames) {
    const auto now = std::chrono::steady_clock::now();
    if (!m_haveData) {
        // The first data after a start comes when the server has a fragment: not a loss.
        m_haveData = true;
        m_lastData = now;
        return;
    }
    const auto fragment = std::chrono::microseconds(m_nFragmentFrames * 1000000 / m_nRate);
    if (!m_gapOpen && now - m_lastData > 2 * fragment + std::chrono::milliseconds(100)) {
        m_gapOpen = true;
        m_gapFrom = m_lastData;
        m_gapJudgeAt = now + kGapJudgeDelay;
        m_gapFrames = 0;
    }
    if (m_gapOpen) {
        m_gapFrames += frames;
        if (now >= m_gapJudgeAt) {
            const double seconds = std::chrono::duration<double>(now - m_gapFrom).count();
            // Half a fragment of slack: data arrives a fragment at a time, not sample by sample.
            const double missing =
                seconds * m_nRate - double(m_gapFrames) - double(m_nFragmentFrames) / 2;
            if (missing > 0)
                m_queue.AddLostFrames(static_cast<std::uint64_t>(missing));
            m_gapOpen = false;
        }
    }
    m_lastData = now;
}

void CPulseStream::OnRead(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<CPulseStream*>(user);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0) {
            self->Lose();
            return;
        }
        if (bytes == 0)
            return;
        const std::size_t frames = bytes / self->m_nFrameBytes;
        if (self->m_capturing) {
            if (data == nullptr) {
                // A hole in the server's record: sound that never reached us.
                self->m_queue.AddLostFrames(frames);
            } else {
                self->Push(data, frames);
            }
            self->Account(frames);
        }
        pa_stream_drop(s);
    }
}

void CPulseStream::OnStreamState(pa_stream* s, void* user) {
    auto* self = static_cast<CPulseStream*>(user);
    const pa_stream_state_t state = pa_stream_get_state(s);
    // A source chosen by name that went away, or the server that ended our stream.
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        self->Lose();
}

void CPulseStream::OnConnectionLost(void* user) {
    static_cast<CPulseStream*>(user)->Lose();
}

void CPulseStream::OnQuietTimer(pa_mainloop_api*, pa_time_event* e, const struct timeval*,
                                void* user) {
    auto* self = static_cast<CPulseStream*>(user);
    if (!self->m_capturing)
        return;
    const auto quiet = std::chrono::steady_clock::now() - self->m_lastData;
    if (quiet >= self->m_noDataTimeout) {
        self->Lose();
        return;
    }
    // Armed for when the silence would reach the limit: steady capture wakes it rarely.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(self->m_noDataTimeout - quiet);
    pa_context_rttime_restart(self->m_conn.Context(), e,
                              pa_rtclock_now() + static_cast<pa_usec_t>(left.count()));
}

}  // namespace qh
