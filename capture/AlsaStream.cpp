#include "capture/AlsaStream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "capture/AlsaConfig.h"
#include "platform/ThreadName.h"

namespace qh {

namespace {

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

MMRESULT CAlsaStream::Create(const std::string& pcmName, const WAVEFORMATEX& format,
                             const AlsaDriverOptions& options, WAVEINPROC pfnCallback,
                             DWORD_PTR dwInstance, CAlsaStream** out) {
    *out = nullptr;
    const snd_pcm_format_t alsaFormat = AlsaFormatFor(format);
    if (alsaFormat == SND_PCM_FORMAT_UNKNOWN)
        return WAVERR_BADFORMAT;

    snd_pcm_t* pcm = nullptr;
    if (OpenAlsaCapture(&pcm, pcmName) < 0)
        return MMSYSERR_ERROR;
    snd_pcm_uframes_t period = 0, buffer = 0;
    if (ConfigureAlsaCapture(pcm, alsaFormat, format.nChannels, format.nSamplesPerSec, &period, &buffer) < 0 ||
        period == 0) {
        CloseAlsaCapture(pcm);
        return WAVERR_BADFORMAT;
    }
    auto* stream = new (std::nothrow)
        CAlsaStream(pcm, format, options, period, buffer, pfnCallback, dwInstance);
    if (stream == nullptr) {
        CloseAlsaCapture(pcm);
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
      // Never less than the device's own buffer, which one drain may bring at once.
      m_ring(static_cast<std::size_t>(
                 std::max(options.ringSeconds * format.nSamplesPerSec, double(bufferFrames))),
             format.nBlockAlign),
      m_scratch(periodFrames * format.nBlockAlign),
      m_queue(this, pfnCallback, dwInstance, format.nBlockAlign) {}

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
    } catch (...) {
        return false;
    }
    return m_queue.Launch(m_ringSource);
}

CAlsaStream::~CAlsaStream() {
    Shutdown();
}

void CAlsaStream::Shutdown() {
    if (m_reader.joinable()) {
        PostToReader(Command::Quit);  // the reader closes the PCM on its way out
        m_reader.join();
    } else if (m_pcm != nullptr) {
        CloseAlsaCapture(m_pcm);
        m_pcm = nullptr;
    }
    m_queue.Shutdown();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    m_wakeFd = -1;
}

void CAlsaStream::Notify(UINT uMsg) {
    m_queue.Notify(uMsg);
}

MMRESULT CAlsaStream::AddBuffer(WAVEHDR* hdr) {
    return m_queue.Add(hdr);
}

bool CAlsaStream::HasQueuedBuffers() const {
    return m_queue.HasQueued();
}

// Waiting for the delivery thread from inside a callback would wait for ourselves.
MMRESULT CAlsaStream::Start() {
    if (m_queue.OnDeliveryThread())
        return MMSYSERR_ERROR;
    std::lock_guard<std::mutex> control(m_controlMutex);
    return PostToReader(Command::Start);
}

MMRESULT CAlsaStream::Stop() {
    if (m_queue.OnDeliveryThread())
        return MMSYSERR_ERROR;
    std::lock_guard<std::mutex> control(m_controlMutex);
    const MMRESULT result = PostToReader(Command::Stop);
    // The reader has stopped, so the ring holds all there will be.
    m_queue.Flush();
    return result;
}

MMRESULT CAlsaStream::Reset() {
    if (m_queue.OnDeliveryThread())
        return MMSYSERR_ERROR;
    std::lock_guard<std::mutex> control(m_controlMutex);
    PostToReader(Command::Stop);
    return m_queue.Reset();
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
    platform::NameThisThread("qh-alsa-read");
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
            if (m_queue.IsLost())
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
            CloseAlsaCapture(m_pcm);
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
                m_queue.AddLostFrames(n - stored);
            m_lastData = std::chrono::steady_clock::now();
            got = true;
            continue;
        }
        if (n == -EAGAIN || n == 0)
            break;
        if (!Recover(static_cast<int>(n)))
            LoseDevice();
        break;
    }
    if (got)
        m_queue.NotifyFramesArrived();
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
    m_queue.AddLostFrames(lost);
    m_lastData = std::chrono::steady_clock::now();
    return true;
}

void CAlsaStream::LoseDevice() {
    m_capturing = false;
    m_queue.MarkLost();
}

}  // namespace qh
