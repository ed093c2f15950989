#include "capture/AlsaStream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace qh {

namespace {

constexpr unsigned kMinPeriods = 3;  // the pulse plugin refuses two
// The device buffer in seconds: a deep one costs a capture stream no latency (a period is
// readable as soon as it is filled) and gives the reader room to be late.
constexpr double kBufferSeconds = 2.0;

// The period: the power of two closest to 8192 frames at 44100 Hz (about 186 ms). The reader
// wakes once a period, and so do the delivery thread and, through the sound server, its client
// thread. With the window open and recording the whole program has to stay under 50 wake-ups a
// second, and drawing the level display takes 40 of them; at 46 ms periods the three capture
// threads alone woke about 75 times a second. The price is latency: a block reaches the callback
// up to a period after it was captured. Nothing waits on that but the display, which keeps its
// own time, and the file, which needs every frame rather than early ones.
snd_pcm_uframes_t PeriodFor(unsigned rate) {
    const double wanted = rate * (8192.0 / 44100.0);
    snd_pcm_uframes_t p = 64;
    while (p * 2 <= wanted * std::sqrt(2.0))
        p *= 2;
    return p;
}

// Sets up pcm for interleaved capture; period and buffer sizes come back in frames.
int Configure(snd_pcm_t* pcm, snd_pcm_format_t format, unsigned channels, unsigned rate,
              snd_pcm_uframes_t* period, snd_pcm_uframes_t* buffer) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err < 0)
        return err;
    if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(pcm, hw, format)) < 0 ||
        (err = snd_pcm_hw_params_set_channels(pcm, hw, channels)) < 0 ||
        (err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0)
        return err;
    snd_pcm_uframes_t p = PeriodFor(rate);
    int dir = 0;
    if ((err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &p, &dir)) < 0)
        return err;
    unsigned minPeriods = kMinPeriods;
    dir = 0;
    if ((err = snd_pcm_hw_params_set_periods_min(pcm, hw, &minPeriods, &dir)) < 0)
        return err;
    const auto periods = std::max<snd_pcm_uframes_t>(
        kMinPeriods, static_cast<snd_pcm_uframes_t>(std::ceil(kBufferSeconds * rate / p)));
    snd_pcm_uframes_t b = p * periods;
    if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &b)) < 0)
        return err;
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0)
        return err;
    snd_pcm_hw_params_get_period_size(hw, period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, buffer);

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0)
        return err;
    snd_pcm_sw_params_set_avail_min(pcm, sw, *period);
    // Timestamps on the monotonic clock let an overrun's gap be measured.
    snd_pcm_sw_params_set_tstamp_mode(pcm, sw, SND_PCM_TSTAMP_ENABLE);
    snd_pcm_sw_params_set_tstamp_type(pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
    return snd_pcm_sw_params(pcm, sw);
}

// How long the reader waits in poll while capturing. In steady capture a period always comes
// first, so the timeout only fires when the device has gone quiet: then it paces the reads that
// find out why and the check for a device that delivers nothing. Two periods leave room for a
// sound server that hands over a period late.
int PollTimeoutFor(snd_pcm_uframes_t period, unsigned rate) {
    return static_cast<int>(2 * period * 1000 / rate) + 100;
}

std::uint64_t FramesIn(std::chrono::steady_clock::duration d, unsigned rate) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) * rate / 1000000000u : 0;
}

}  // namespace

snd_pcm_format_t AlsaFormatFor(const WAVEFORMATEX& f) {
    if (f.nChannels != 2)
        return SND_PCM_FORMAT_UNKNOWN;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (f.cbSize < 22)
            return SND_PCM_FORMAT_UNKNOWN;
        // The record is packed and may sit at any address: copy it out before reading.
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(&ext, &f, sizeof(ext));
        GUID subFormat;
        std::memcpy(&subFormat, &ext.SubFormat, sizeof(subFormat));
        if (!(subFormat == KSDATAFORMAT_SUBTYPE_PCM))
            return SND_PCM_FORMAT_UNKNOWN;
        if (ext.Samples.wValidBitsPerSample > f.wBitsPerSample)
            return SND_PCM_FORMAT_UNKNOWN;
    } else if (f.wFormatTag != WAVE_FORMAT_PCM) {
        return SND_PCM_FORMAT_UNKNOWN;
    }
    if (f.nSamplesPerSec == 0 || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return SND_PCM_FORMAT_UNKNOWN;
    switch (f.wBitsPerSample) {
        case 8:
            return SND_PCM_FORMAT_U8;
        case 16:
            return SND_PCM_FORMAT_S16_LE;
        case 24:
            return SND_PCM_FORMAT_S24_3LE;
        default:
            return SND_PCM_FORMAT_UNKNOWN;
    }
}

MMRESULT CAlsaStream::Create(const std::string& pcmName, const WAVEFORMATEX& format,
                             const AlsaDriverOptions& options, WAVEINPROC pfnCallback,
                             DWORD_PTR dwInstance, CAlsaStream** out) {
    *out = nullptr;
    const snd_pcm_format_t alsaFormat = AlsaFormatFor(format);
    if (alsaFormat == SND_PCM_FORMAT_UNKNOWN)
        return WAVERR_BADFORMAT;

    snd_pcm_t* pcm = nullptr;
    // Non-blocking: a busy device fails at once, and the reader thread waits in poll, where a
    // Start, Stop or close request can wake it.
    if (snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
        return MMSYSERR_ERROR;
    snd_pcm_uframes_t period = 0, buffer = 0;
    if (Configure(pcm, alsaFormat, format.nChannels, format.nSamplesPerSec, &period, &buffer) < 0 ||
        period == 0) {
        snd_pcm_close(pcm);
        return WAVERR_BADFORMAT;
    }
    auto* stream = new (std::nothrow)
        CAlsaStream(pcm, format, options, period, buffer, pfnCallback, dwInstance);
    if (stream == nullptr) {
        snd_pcm_close(pcm);
        return MMSYSERR_NOMEM;
    }
    if (!stream->Launch()) {
        delete stream;  // closes the PCM
        return MMSYSERR_NOMEM;
    }
    *out = stream;
    return MMSYSERR_NOERROR;
}

CAlsaStream::CAlsaStream(snd_pcm_t* pcm, const WAVEFORMATEX& format,
                         const AlsaDriverOptions& options, snd_pcm_uframes_t periodFrames,
                         snd_pcm_uframes_t bufferFrames, WAVEINPROC pfnCallback,
                         DWORD_PTR dwInstance)
    : m_pcm(pcm),
      m_nRate(format.nSamplesPerSec),
      m_nFrameBytes(format.nBlockAlign),
      m_nPeriodFrames(periodFrames),
      m_nBufferFrames(bufferFrames),
      m_noDataTimeout(options.noDataTimeoutMs),
      m_pollTimeoutMs(PollTimeoutFor(periodFrames, format.nSamplesPerSec)),
      m_pfnCallback(pfnCallback),
      m_dwInstance(dwInstance),
      // Never less than the device's own buffer, which one drain may bring at once.
      m_ring(static_cast<std::size_t>(
                 std::max(options.ringSeconds * format.nSamplesPerSec, double(bufferFrames))),
             format.nBlockAlign),
      m_scratch(periodFrames * format.nBlockAlign),
      m_stallOnce(options.stallReaderOnceMs),
      m_stallAfterFrames(options.stallReaderAfterFrames) {}

bool CAlsaStream::Launch() {
    const int count = snd_pcm_poll_descriptors_count(m_pcm);
    if (count <= 0)
        return false;
    m_pollFds.resize(1 + static_cast<std::size_t>(count));
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        return false;
    try {
        m_reader = std::thread(&CAlsaStream::ReaderMain, this);
        m_delivery = std::thread(&CAlsaStream::DeliveryMain, this);
    } catch (...) {
        return false;
    }
    m_deliveryId = m_delivery.get_id();
    return true;
}

CAlsaStream::~CAlsaStream() {
    Shutdown();
}

void CAlsaStream::Shutdown() {
    if (m_reader.joinable()) {
        PostToReader(Command::Quit);  // the reader closes the PCM on its way out
        m_reader.join();
    } else if (m_pcm != nullptr) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_quit = true;
    }
    m_cvDelivery.notify_all();
    if (m_delivery.joinable())
        m_delivery.join();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    m_wakeFd = -1;
}

bool CAlsaStream::OnDeliveryThread() const {
    return std::this_thread::get_id() == m_deliveryId;
}

void CAlsaStream::Notify(UINT uMsg) {
    if (m_pfnCallback != nullptr)
        m_pfnCallback(this, uMsg, m_dwInstance, 0, 0);
}

DWORD CAlsaStream::UsableBytes(const WAVEHDR* hdr) const {
    return static_cast<DWORD>(hdr->dwBufferLength - hdr->dwBufferLength % m_nFrameBytes);
}

MMRESULT CAlsaStream::AddBuffer(WAVEHDR* hdr) {
    if (hdr == nullptr || hdr->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    {
        // Under the lock: a buffer queued twice by mistake is the delivery thread's meanwhile.
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!(hdr->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (hdr->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        if (UsableBytes(hdr) == 0)
            return MMSYSERR_INVALPARAM;
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        hdr->dwBytesRecorded = 0;
        hdr->lpNext = nullptr;
        if (m_tail != nullptr)
            m_tail->lpNext = hdr;
        else
            m_head = hdr;
        m_tail = hdr;
    }
    m_cvDelivery.notify_one();
    return MMSYSERR_NOERROR;
}

bool CAlsaStream::HasQueuedBuffers() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_head != nullptr;
}

// Waiting for the delivery thread from inside a callback would wait for ourselves.
MMRESULT CAlsaStream::Start() {
    if (OnDeliveryThread())
        return MMSYSERR_ERROR;
    std::lock_guard<std::mutex> control(m_controlMutex);
    return PostToReader(Command::Start);
}

MMRESULT CAlsaStream::Stop() {
    if (OnDeliveryThread())
        return MMSYSERR_ERROR;
    std::lock_guard<std::mutex> control(m_controlMutex);
    const MMRESULT result = PostToReader(Command::Stop);
    // The reader has stopped, so the ring holds all there will be: the delivery thread tops up
    // the partly filled buffer from it, hands that back and drops the rest.
    std::unique_lock<std::mutex> lk(m_mutex);
    m_flushRequested = true;
    m_cvDelivery.notify_one();
    m_cvDone.wait(lk, [this] { return !m_flushRequested; });
    return result;
}

MMRESULT CAlsaStream::Reset() {
    if (OnDeliveryThread())
        return MMSYSERR_ERROR;
    std::lock_guard<std::mutex> control(m_controlMutex);
    PostToReader(Command::Stop);
    std::unique_lock<std::mutex> lk(m_mutex);
    m_resetRequested = true;
    m_cvDelivery.notify_one();
    m_cvDone.wait(lk, [this] { return !m_resetRequested && !m_inCallback; });
    return MMSYSERR_NOERROR;
}

MMRESULT CAlsaStream::PostToReader(Command cmd) {
    std::unique_lock<std::mutex> lk(m_mutex);
    const std::uint64_t ticket = m_commandsDone + 1;
    m_command = cmd;
    const std::uint64_t one = 1;
    // Writing to an eventfd fails only when its counter nears 2^64, never from a few wake-ups.
    [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof(one));
    m_cvDone.wait(lk, [&] { return m_commandsDone >= ticket; });
    return m_commandResult;
}

// ---- Reader thread ----

void CAlsaStream::ReaderMain() {
    for (;;) {
        // A command always comes with a write to the wake-up descriptor, so the lock is taken
        // only then: the delivery thread holds it while it fills buffers, just after each read.
        bool woken = false;
        std::uint64_t value;
        while (read(m_wakeFd, &value, sizeof(value)) > 0)
            woken = true;
        Command cmd = Command::None;
        if (woken) {
            std::lock_guard<std::mutex> lk(m_mutex);
            cmd = m_command;
        }
        if (cmd != Command::None) {
            const MMRESULT result = Execute(cmd);
            {
                std::lock_guard<std::mutex> lk(m_mutex);
                m_command = Command::None;
                m_commandResult = result;
                ++m_commandsDone;
            }
            m_cvDone.notify_all();
            if (cmd == Command::Quit)
                return;
            continue;
        }

        m_pollFds[0] = {m_wakeFd, POLLIN, 0};
        nfds_t nfds = 1;
        if (m_capturing) {
            const int n = snd_pcm_poll_descriptors(m_pcm, &m_pollFds[1],
                                                   static_cast<unsigned>(m_pollFds.size() - 1));
            if (n > 0)
                nfds += static_cast<nfds_t>(n);
        }
        const int ready = poll(m_pollFds.data(), nfds, m_capturing ? m_pollTimeoutMs : -1);
        if (!m_capturing)
            continue;
        // Read on every wake-up, whatever the descriptors say: a plugin whose server has gone
        // reports its descriptor readable with no event, and only the read shows the error.
        // A quiet device is asked at each poll timeout for the same reason.
        const bool got = Drain();
        if (!got && m_capturing && ready > 0 && nfds > 1 && !(m_pollFds[0].revents & POLLIN)) {
            // Woken by the device for nothing to read. A descriptor that stays readable with
            // no event behind it must not make this loop spin.
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(m_pcm, &m_pollFds[1], static_cast<unsigned>(nfds - 1),
                                             &revents);
            if (revents == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (m_capturing && std::chrono::steady_clock::now() - m_lastData > m_noDataTimeout)
            LoseDevice();
    }
}

MMRESULT CAlsaStream::Execute(Command cmd) {
    switch (cmd) {
        case Command::Start: {
            bool lost;
            {
                std::lock_guard<std::mutex> lk(m_mutex);
                lost = m_lost;
            }
            if (lost)
                return MMSYSERR_ERROR;
            if (m_capturing)
                return MMSYSERR_NOERROR;
            if (snd_pcm_state(m_pcm) != SND_PCM_STATE_PREPARED && snd_pcm_prepare(m_pcm) < 0)
                return MMSYSERR_ERROR;
            if (snd_pcm_start(m_pcm) < 0)
                return MMSYSERR_ERROR;
            m_capturing = true;
            m_lastData = std::chrono::steady_clock::now();
            return MMSYSERR_NOERROR;
        }
        case Command::Stop:
            if (m_capturing) {
                m_capturing = false;
                snd_pcm_drop(m_pcm);
                snd_pcm_prepare(m_pcm);
            }
            return MMSYSERR_NOERROR;
        case Command::Quit:
            // Closing stops the device as well; stopping a lost one first would wait on a
            // sound server that no longer answers.
            m_capturing = false;
            snd_pcm_close(m_pcm);
            m_pcm = nullptr;
            return MMSYSERR_NOERROR;
        case Command::None:
            break;
    }
    return MMSYSERR_NOERROR;
}

bool CAlsaStream::Drain() {
    bool got = false;
    while (m_capturing) {
        const snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, m_scratch.data(), m_nPeriodFrames);
        if (n > 0) {
            const std::size_t stored = m_ring.Write(m_scratch.data(), static_cast<std::size_t>(n));
            // The delivery side is more than a ring behind: what does not fit is dropped here,
            // and counted to the frame.
            if (stored < static_cast<std::size_t>(n))
                m_lostFrames += n - stored;
            m_lastData = std::chrono::steady_clock::now();
            got = true;
            m_framesRead += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == -EAGAIN || n == 0) {
            if (m_stallOnce.count() > 0 && m_framesRead >= m_stallAfterFrames) {
                std::this_thread::sleep_for(m_stallOnce);
                m_stallOnce = std::chrono::milliseconds(0);
            }
            break;
        }
        if (!Recover(static_cast<int>(n)))
            LoseDevice();
        break;
    }
    if (got) {
        // Woken only for a buffer it can finish: a part of one it would copy and go back to
        // sleep. Any buffer the callback queues meanwhile is filled in the same wake-up.
        bool wake;
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            wake = m_head != nullptr && m_ring.Available() * m_nFrameBytes >=
                                            UsableBytes(m_head) - m_head->dwBytesRecorded;
        }
        if (wake)
            m_cvDelivery.notify_one();
    }
    return got;
}

// Mends an overrun or a suspend and counts the frames it cost; false when the device cannot
// be mended.
bool CAlsaStream::Recover(int err) {
    if (err == -EINTR)
        return true;
    if (err != -EPIPE && err != -ESTRPIPE)
        return false;

    // The device buffer was full when it stopped, and everything from then until it runs
    // again is gone.
    std::uint64_t lost = m_nBufferFrames;
    snd_pcm_status_t* status;
    snd_pcm_status_alloca(&status);
    if (err == -EPIPE && snd_pcm_status(m_pcm, status) == 0) {
        snd_htimestamp_t trigger, now;
        snd_pcm_status_get_trigger_htstamp(status, &trigger);
        snd_pcm_status_get_htstamp(status, &now);
        const double gap = (now.tv_sec - trigger.tv_sec) + (now.tv_nsec - trigger.tv_nsec) * 1e-9;
        if ((trigger.tv_sec != 0 || trigger.tv_nsec != 0) && gap > 0 && gap < 3600)
            lost += static_cast<std::uint64_t>(gap * m_nRate);
    }
    const auto before = std::chrono::steady_clock::now();
    if (snd_pcm_recover(m_pcm, err, 1) < 0)
        return false;
    if (snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING && snd_pcm_start(m_pcm) < 0)
        return false;
    lost += FramesIn(std::chrono::steady_clock::now() - before, m_nRate);
    m_lostFrames += lost;
    m_lastData = std::chrono::steady_clock::now();
    return true;
}

void CAlsaStream::LoseDevice() {
    m_capturing = false;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_lost = true;
    }
    m_cvDelivery.notify_one();
}

// ---- Delivery thread ----

void CAlsaStream::DeliveryMain() {
    std::unique_lock<std::mutex> lk(m_mutex);
    while (!m_quit) {
        if (!DeliveryStep(lk))
            m_cvDelivery.wait(lk);
    }
}

WAVEHDR* CAlsaStream::PopHead() {
    WAVEHDR* hdr = m_head;
    if (hdr == nullptr)
        return nullptr;
    m_head = hdr->lpNext;
    if (m_head == nullptr)
        m_tail = nullptr;
    hdr->lpNext = nullptr;
    return hdr;
}

void CAlsaStream::HandBack(WAVEHDR* hdr, std::unique_lock<std::mutex>& lk) {
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    m_inCallback = true;
    lk.unlock();
    if (m_pfnCallback != nullptr)
        m_pfnCallback(this, MM_WIM_DATA, m_dwInstance, reinterpret_cast<DWORD_PTR>(hdr), 0);
    lk.lock();
    m_inCallback = false;
    m_cvDone.notify_all();
}

// Copies what the ring holds into the oldest queued buffer; true when that buffer is full.
bool CAlsaStream::FillHead() {
    WAVEHDR* hdr = m_head;
    const DWORD usable = UsableBytes(hdr);
    const std::size_t want = (usable - hdr->dwBytesRecorded) / m_nFrameBytes;
    const std::size_t got = m_ring.Read(hdr->lpData + hdr->dwBytesRecorded, want);
    hdr->dwBytesRecorded += static_cast<DWORD>(got * m_nFrameBytes);
    return hdr->dwBytesRecorded == usable;
}

// Does one piece of work; false when there is none.
bool CAlsaStream::DeliveryStep(std::unique_lock<std::mutex>& lk) {
    if (m_resetRequested) {
        // Only the buffers queued now; one that a callback queues meanwhile stays queued.
        WAVEHDR* list = m_head;
        m_head = m_tail = nullptr;
        m_ring.Discard();
        while (list != nullptr) {
            WAVEHDR* hdr = list;
            list = hdr->lpNext;
            hdr->lpNext = nullptr;
            HandBack(hdr, lk);
        }
        m_resetRequested = false;
        m_cvDone.notify_all();
        return true;
    }

    if (m_flushRequested) {
        // After Stop only the buffer being filled comes back, topped up from the ring; the
        // rest of the ring is never delivered.
        if (m_head != nullptr)
            FillHead();
        m_ring.Discard();
        m_flushRequested = false;
        m_cvDone.notify_all();
        if (m_head != nullptr && m_head->dwBytesRecorded > 0)
            HandBack(PopHead(), lk);
        return true;
    }

    if (m_head != nullptr && m_ring.Available() > 0) {
        if (FillHead())
            HandBack(PopHead(), lk);
        return true;
    }

    if (m_lost && !m_lostSent) {
        // What the ring held went out above; a partly filled buffer follows, then the notice.
        if (m_head != nullptr && m_head->dwBytesRecorded > 0) {
            HandBack(PopHead(), lk);
            return true;
        }
        // With no buffer queued, what is left cannot be delivered any more.
        const std::size_t left = m_ring.Available();
        if (left > 0) {
            m_lostFrames += left;
            m_ring.Discard();
        }
        m_lostSent = true;
        m_inCallback = true;
        lk.unlock();
        if (m_pfnCallback != nullptr)
            m_pfnCallback(this, MM_WIM_DEVICELOST, m_dwInstance, 0, 0);
        lk.lock();
        m_inCallback = false;
        m_cvDone.notify_all();
        return true;
    }
    return false;
}

}  // namespace qh
